#pragma once
// The window's controls as the tests reach them: by the object names the window gives them,
// as a user's tools would find them, not through fields of the window.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QWebEngineView>
#include <QWidget>
#include <stdexcept>
#include <string>

#include "app/Unit1.h"
#include "app/widgets/DetailsPage.h"
#include "app/widgets/ProviderBar.h"
#include "app/widgets/StatusBar.h"
#include "app/widgets/TabStrip.h"
#include "app/widgets/ValueList.h"

namespace apptest {

// The one child of `form` of type T named `name`; a missing one fails the test that asks.
template <class T>
T* Control(const QWidget& form, const char* name) {
  T* found = form.findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) {
    throw std::logic_error(std::string("the window has no control ") + name);
  }
  return found;
}

}  // namespace apptest

// Named as the window names them.
#define GEODEMO_FORM_CONTROL(type, name) \
  inline type* name(const TForm1& form) { return apptest::Control<type>(form, #name); }
GEODEMO_FORM_CONTROL(ui::TabStrip, tsPlaces)
GEODEMO_FORM_CONTROL(QWidget, Panel1)
GEODEMO_FORM_CONTROL(QLabel, Label1)
GEODEMO_FORM_CONTROL(QPushButton, bSearch)
GEODEMO_FORM_CONTROL(QLineEdit, eDireccion)
GEODEMO_FORM_CONTROL(QWidget, Panel2)
GEODEMO_FORM_CONTROL(QSplitter, Splitter1)
GEODEMO_FORM_CONTROL(ui::ValueList, vlData)
GEODEMO_FORM_CONTROL(QTabWidget, pcPaginas)
GEODEMO_FORM_CONTROL(QWidget, tsWeb)
GEODEMO_FORM_CONTROL(QWidget, tsJSON)
GEODEMO_FORM_CONTROL(QWebEngineView, wbWeb)
GEODEMO_FORM_CONTROL(QPlainTextEdit, mJson)
GEODEMO_FORM_CONTROL(ui::StatusBar, StatusBar1)
GEODEMO_FORM_CONTROL(QPushButton, bFit)
GEODEMO_FORM_CONTROL(QWidget, tsDetalles)
GEODEMO_FORM_CONTROL(ui::DetailsPage, sgDetalles)
GEODEMO_FORM_CONTROL(QPushButton, bExportar)
#undef GEODEMO_FORM_CONTROL

inline ui::ProviderBar* pbProvider(const TForm1& form) {
  return apptest::Control<ui::ProviderBar>(form, "ProviderBar");
}
