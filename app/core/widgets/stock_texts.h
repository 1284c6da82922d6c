#pragma once

namespace zuno {

// Loads Qt's own Chinese texts once, so the stock parts of the toolkit (a
// field's context menu, the file dialog, a button box) speak the app's
// language. Missing translations leave them in English, with a warning.
void loadStockTexts();

} // namespace zuno
