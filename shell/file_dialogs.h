#pragma once

// Whether the Open or Save As dialog that has just returned no name failed
// (it could not be shown, or a name too long for its buffer) rather than was
// cancelled: a failure the user must hear of, a cancel asks for nothing more.
bool fileDialogFailed();
