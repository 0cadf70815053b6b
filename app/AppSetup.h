#pragma once
// What every program that shows the window sets up once its QApplication exists, so that the
// screenshot tool runs the window exactly as the program does.

namespace ui {

// Number text in C functions keeps its "."; settings, history and the icon are the program's.
void SetUpApplication();

}  // namespace ui
