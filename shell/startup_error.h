#pragma once

// A start-up failure: a modal box with no owner, captioned "ERROR", with the
// error icon.
void showStartupError(const char* text);
