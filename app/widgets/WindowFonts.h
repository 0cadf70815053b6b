#pragma once
// The window's two faces: Tahoma at 11 px (or a narrow face where it is missing), and Courier
// New at 13 px for the answer's text (or the desktop's own fixed face).
#include <QFont>

namespace ui {

QFont WindowFont();
QFont MemoFont();

}  // namespace ui
