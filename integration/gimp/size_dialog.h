// The dialog of an interactive import: the image size in pixels (width and
// height, chained to keep their ratio) and the precision of the samples.
#pragma once

#include "integration/gimp/document_import.h"

namespace daubly_gimp {

// Whether a dialog can be shown at all: GIMP may run without a display
// (batch mode), where opening one would end the plug-in process.
bool CanShowDialog();

// Shows the dialog for the document `name` (UTF-8), starting from
// `settings`; true and the chosen values in `settings` on OK.
bool RunSizeDialog(const char* name, ImportSettings* settings);

}  // namespace daubly_gimp
