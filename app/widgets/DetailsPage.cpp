/*
 * Fills a two-column, read-only table with the details of one place. The constructor sets the
 * table's look once; after that each ShowPlace call rebuilds the rows from the place it is given,
 * so nothing of the previous place stays. For each detail the first cell gets its name through
 * RowName, which looks the member up in a fixed list of translatable words, and the second gets
 * its text. Names not in that list and all detail texts pass through PlainOutsideText before they
 * are shown.
 */
#include "app/widgets/DetailsPage.h"

#include <QHeaderView>
#include <iterator>
#include <string_view>

#include "app/PlainText.h"
#include "geocode/Place.h"

namespace ui {
namespace {

// The members the providers put among a place's details, named in words; a member not listed
// keeps its own name.
constexpr struct {
  // Compared whole and case-sensitively, so a member that can come with or without the "geometry."
  // prefix needs a row for each form: "geometry.viewport" and "viewport" both give "Encuadre
  // recomendado".
  std::u16string_view member;
  const char* words;
} kDetailNames[] = {
    {u"place_id", QT_TRANSLATE_NOOP("ui::DetailsPage", "Identificador del lugar")},
    {u"partial_match", QT_TRANSLATE_NOOP("ui::DetailsPage", "Coincidencia parcial")},
    {u"geometry.location_type", QT_TRANSLATE_NOOP("ui::DetailsPage", "Tipo de ubicación")},
    {u"location_type", QT_TRANSLATE_NOOP("ui::DetailsPage", "Tipo de ubicación")},
    {u"geometry.viewport", QT_TRANSLATE_NOOP("ui::DetailsPage", "Encuadre recomendado")},
    {u"viewport", QT_TRANSLATE_NOOP("ui::DetailsPage", "Encuadre recomendado")},
    {u"geometry.bounds", QT_TRANSLATE_NOOP("ui::DetailsPage", "Límites")},
    {u"bounds", QT_TRANSLATE_NOOP("ui::DetailsPage", "Límites")},
    {u"plus_code", QT_TRANSLATE_NOOP("ui::DetailsPage", "Plus Code")},
    {u"types", QT_TRANSLATE_NOOP("ui::DetailsPage", "Tipos")},
    {u"population", QT_TRANSLATE_NOOP("ui::DetailsPage", "Población")},
    {u"timezone", QT_TRANSLATE_NOOP("ui::DetailsPage", "Zona horaria")},
    {u"osm_type", QT_TRANSLATE_NOOP("ui::DetailsPage", "Tipo de objeto OSM")},
    {u"osm_id", QT_TRANSLATE_NOOP("ui::DetailsPage", "Identificador OSM")},
    {u"class", QT_TRANSLATE_NOOP("ui::DetailsPage", "Clase")},
    {u"category", QT_TRANSLATE_NOOP("ui::DetailsPage", "Categoría")},
    {u"type", QT_TRANSLATE_NOOP("ui::DetailsPage", "Tipo")},
    {u"place_rank", QT_TRANSLATE_NOOP("ui::DetailsPage", "Rango del lugar")},
    {u"importance", QT_TRANSLATE_NOOP("ui::DetailsPage", "Importancia")},
    {u"boundingbox", QT_TRANSLATE_NOOP("ui::DetailsPage", "Caja envolvente")},
    {u"confidence", QT_TRANSLATE_NOOP("ui::DetailsPage", "Confianza")},
    {u"match_type", QT_TRANSLATE_NOOP("ui::DetailsPage", "Tipo de coincidencia")},
    {u"accuracy", QT_TRANSLATE_NOOP("ui::DetailsPage", "Precisión")},
    {u"gid", QT_TRANSLATE_NOOP("ui::DetailsPage", "Identificador global")},
    {u"source", QT_TRANSLATE_NOOP("ui::DetailsPage", "Fuente")},
};

}  // namespace

QString DetailsPage::RowName(std::u16string_view member) {
  for (const auto& row : kDetailNames) {
    if (row.member == member) {
      // The context tr uses here, ui::DetailsPage, has to match the one in the list's
      // QT_TRANSLATE_NOOP marks; otherwise no translation is found and the Spanish source text
      // shows.
      return tr(row.words);
    }
  }
  // The length goes along because a string_view need not end in a null character.
  return PlainOutsideText(QString::fromUtf16(member.data(), static_cast<qsizetype>(member.size())));
}

DetailsPage::DetailsPage(QWidget* parent) : QTableWidget(0, 2, parent) {
  setHorizontalHeaderLabels({tr("Dato"), tr("Valor")});
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  verticalHeader()->setVisible(false);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Worked out once, from the font at construction: a font 16 px high gives rows of 21 px.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 5);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setStretchLastSection(true);
  setColumnWidth(0, 170);
}

void DetailsPage::ShowPlace(const TPlace* place) {
  // Going to zero rows deletes the old items and keeps the header labels, so nullptr leaves an
  // empty table with its headings.
  setRowCount(0);
  if (place == nullptr) {
    return;
  }
  const TPlaceDetails& details = place->Details();
  // The rows must exist before the loop, since a table widget does not take an item for a cell
  // outside its range.
  setRowCount(static_cast<int>(details.size()));
  for (int r = 0; r < rowCount(); ++r) {
    const TPlaceDetail& d = details[static_cast<size_t>(r)];
    for (int c = 0; c < 2; ++c) {
      auto* item = new QTableWidgetItem(
          c == 0 ? RowName(d.Name) : PlainOutsideText(QString::fromStdU16String(d.Text)));
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      if (c == 0) {
        // The member's own name, for whoever compares with the JSON page.
        item->setToolTip(PlainToolTip(PlainOutsideText(QString::fromStdU16String(d.Name))));
      }
      // From here the table owns the item and deletes it when the rows are next cleared.
      setItem(r, c, item);
    }
  }
}

}  // namespace ui
