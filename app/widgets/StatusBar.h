#pragma once
// A status bar of fixed-width panels with an owner-drawn panel and raw mouse events.
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QPainter;

namespace ui {

struct StatusPanel {
  QString text;
  int width = 50;
  bool ownerDraw = false;
};

class StatusBar final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(StatusBar)

 public:
  // `canvas` comes with the bar's font, text colour and button-face brush already set.
  using DrawPanelEvent =
      std::function<void(StatusBar& bar, const StatusPanel& panel, QPainter& canvas, QRect rect)>;
  using MouseMoveEvent = std::function<void(Qt::KeyboardModifiers shift, int x, int y)>;
  using MouseUpEvent =
      std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)>;

  explicit StatusBar(QWidget* parent = nullptr);

  int AddPanel(StatusPanel panel);
  int PanelCount() const { return static_cast<int>(fPanels.size()); }
  const StatusPanel& Panel(int index) const { return fPanels.at(static_cast<size_t>(index)); }
  // Panels sit side by side below the bar's 2 px top border; the last one runs to the right end.
  QRect PanelRect(int index) const;

  // A passing message ("Buscando…"), shown as plain text in the last panel in place of its
  // text until replaced or cleared with an empty one; the panels' own texts stay as they are.
  void ShowMessage(const QString& message);
  const QString& Message() const { return fMessage; }
  // What panel `index` shows: its text, or in the last panel the message, elided to fit.
  QString ShownText(int index) const;

  DrawPanelEvent OnDrawPanel;
  MouseMoveEvent OnMouseMove;
  MouseUpEvent OnMouseUp;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::vector<StatusPanel> fPanels;
  QString fMessage;
};

// The index of the panel of `statusBar` whose rectangle holds (x, y) in the bar's client
// coordinates (left and top edges inside, right and bottom outside), or -1.
int StatusBarPanelAt(const StatusBar& statusBar, int x, int y);

}  // namespace ui
