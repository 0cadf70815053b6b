#pragma once
// The window's keyboard shortcuts and the words F1 shows for them.
#include <functional>

namespace ui {

class ShortcutList;

// What the keys do in the window.
struct WindowActions {
  std::function<void()> focusAddress;
  std::function<void()> showHistory;
  std::function<void(int index)> selectPlace;  // Ctrl+1 … Ctrl+9
  std::function<void()> fitToResults;
  std::function<void()> copy;  // where CopyKey does not take Ctrl+C
  std::function<void()> close;
};

// Adds the window's shortcuts to `keys`, which must outlive what it is given to.
void InstallWindowShortcuts(ShortcutList& keys, const WindowActions& actions);

}  // namespace ui
