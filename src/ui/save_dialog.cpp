/*
 * Holds the shared error value that means a cancelled save dialog.
 */
#include "ui/save_dialog.h"

namespace talvor::ui {

const base::Error errSaveDialogCanceled = base::NewError("save dialog canceled");

}  // namespace talvor::ui
