/*
 * Builds and runs a GTK dialog that edits an import's width, height and precision. Width and
 * height are spin buttons on two adjustments; while the chain is closed, a change in one is passed
 * to the other through a stored ratio, and a shared flag stops the echo. The signal handlers share
 * one record on the stack of the running dialog, so the dialog is destroyed before that record
 * goes. Settings are written only after OK. The display check belongs before the dialog, because
 * it reports failure where initializing the UI would end the process.
 */
#include "integration/gimp/size_dialog.h"

#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include <algorithm>
#include <cmath>

#include "integration/gimp/plugin_names.h"

namespace daubly_gimp {
namespace {

// The two size entries and the chain between them. While the chain is
// closed, the other side follows at the ratio the sides had when it closed.
struct SizeEntries {
  GtkAdjustment* width = nullptr;
  GtkAdjustment* height = nullptr;
  GtkWidget* chain = nullptr;
  // Rows per column; a starting value only, replaced by the ratio of the incoming settings before
  // any handler can run.
  double heightPerWidth = 0.75;
  bool following = false;  // an update from the chain, not from the user
};

int32_t Side(GtkAdjustment* adjustment) { return int32_t(gtk_adjustment_get_value(adjustment)); }

// Sets the other side to the rounded product, held between 1 and the largest side. At a ratio of
// 0.75 a width of 1000 gives a height of 750. The ratio itself stays as it was, so clamping or
// rounding does not build up over many edits.
void Follow(GtkAdjustment* changed, GtkAdjustment* other, double factor, SizeEntries* entries) {
  if (entries->following || !gimp_chain_button_get_active(GIMP_CHAIN_BUTTON(entries->chain))) return;
  const double value = std::clamp(std::round(Side(changed) * factor), 1.0, double(LargestSide()));
  // Setting the value emits value-changed at once, which calls the opposite handler. Without the
  // flag, width 2 at ratio 0.75 would give height 2 (from 1.5), and that would push the width on
  // to 3 (from 2.67).
  entries->following = true;
  gtk_adjustment_set_value(other, value);
  entries->following = false;
}

void OnWidthChanged(GtkAdjustment* width, SizeEntries* entries) {
  Follow(width, entries->height, entries->heightPerWidth, entries);
}

void OnHeightChanged(GtkAdjustment* height, SizeEntries* entries) {
  Follow(height, entries->width, 1.0 / entries->heightPerWidth, entries);
}

// Takes a new ratio only when the chain closes; opening it leaves the old one unused. The
// adjustments have a lower bound of 1, so the division never meets a zero width.
void OnChainToggled(GimpChainButton* chain, SizeEntries* entries) {
  if (gimp_chain_button_get_active(chain))
    entries->heightPerWidth = double(Side(entries->height)) / double(Side(entries->width));
}

// The last argument, the page size, is 0: with a larger one GTK would keep the value that much
// below the upper bound.
GtkAdjustment* SideAdjustment(int32_t value) {
  return GTK_ADJUSTMENT(gtk_adjustment_new(value, 1, LargestSide(), 1, 64, 0));
}

// Fills one table row: label in column 0, widget in column 1, unit in column 2, which stays empty
// when `unit` is null. The underscore in the label marks the key that moves the focus to the
// widget.
void AttachRow(GtkTable* table, int row, const char* label, GtkWidget* widget, const char* unit) {
  GtkWidget* text = gtk_label_new_with_mnemonic(label);
  gtk_misc_set_alignment(GTK_MISC(text), 0.0, 0.5);
  gtk_label_set_mnemonic_widget(GTK_LABEL(text), widget);
  gtk_table_attach(table, text, 0, 1, row, row + 1, GTK_FILL, GTK_FILL, 0, 0);
  gtk_table_attach(table, widget, 1, 2, row, row + 1, GtkAttachOptions(GTK_EXPAND | GTK_FILL),
                   GTK_FILL, 0, 0);
  if (unit) {
    GtkWidget* suffix = gtk_label_new(unit);
    gtk_misc_set_alignment(GTK_MISC(suffix), 0.0, 0.5);
    gtk_table_attach(table, suffix, 2, 3, row, row + 1, GTK_FILL, GTK_FILL, 0, 0);
  }
}

}  // namespace

bool CanShowDialog() {
  // Tried once per process; later calls return the first answer.
  static const bool possible = [] {
    // The display GIMP runs on, as gimp_ui_init would take it.
    if (const gchar* display = gimp_display_name()) g_setenv("DISPLAY", display, TRUE);
    int argc = 1;
    // GTK may change the argument list, so it gets a writable array that ends in null like a real
    // argv.
    char name[] = "file-daubly";
    char* args[] = {name, nullptr};
    char** argv = args;
    return gtk_init_check(&argc, &argv) != FALSE;
  }();
  return possible;
}

bool RunSizeDialog(const char* name, ImportSettings* settings) {
  // Has to come before any widget is made, since it initializes GTK.
  gimp_ui_init(kPluginBinary, FALSE);

  GtkWidget* dialog = gimp_dialog_new("Import Daubly Painting", kPluginBinary, nullptr, GtkDialogFlags(0),
                                      gimp_standard_help_func, kLoadProcedure, "_Cancel",
                                      GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
  // Used on desktops that expect the affirmative button first; -1 ends the list.
  gtk_dialog_set_alternative_button_order(GTK_DIALOG(dialog), GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL, -1);
  gimp_window_set_transient(GTK_WINDOW(dialog));

  GtkWidget* box = gtk_vbox_new(FALSE, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), box, TRUE, TRUE, 0);

  gchar* heading = g_strdup_printf("Painting: %s\nCanvas: 1024 x 768 units", name);
  GtkWidget* title = gtk_label_new(heading);
  // The label keeps its own copy of the text.
  g_free(heading);
  gtk_misc_set_alignment(GTK_MISC(title), 0.0, 0.5);
  gtk_box_pack_start(GTK_BOX(box), title, FALSE, FALSE, 0);

  GtkWidget* table = gtk_table_new(3, 4, FALSE);
  gtk_table_set_row_spacings(GTK_TABLE(table), 6);
  gtk_table_set_col_spacings(GTK_TABLE(table), 6);
  gtk_box_pack_start(GTK_BOX(box), table, FALSE, FALSE, 0);

  SizeEntries entries;
  entries.width = SideAdjustment(settings->columns);
  entries.height = SideAdjustment(settings->rows);
  // Needs a column count above zero on entry.
  entries.heightPerWidth = double(settings->rows) / double(settings->columns);
  GtkWidget* width = gtk_spin_button_new(entries.width, 1, 0);
  GtkWidget* height = gtk_spin_button_new(entries.height, 1, 0);
  gtk_entry_set_activates_default(GTK_ENTRY(width), TRUE);
  gtk_entry_set_activates_default(GTK_ENTRY(height), TRUE);
  AttachRow(GTK_TABLE(table), 0, "_Width (columns):", width, "pixels");
  AttachRow(GTK_TABLE(table), 1, "_Height (rows):", height, "pixels");

  entries.chain = gimp_chain_button_new(GIMP_CHAIN_RIGHT);
  gimp_chain_button_set_active(GIMP_CHAIN_BUTTON(entries.chain), TRUE);
  gimp_help_set_help_data(entries.chain, "Keep the ratio of width and height", nullptr);
  // Spans rows 0 and 1 in the last column, next to both sizes.
  gtk_table_attach(GTK_TABLE(table), entries.chain, 3, 4, 0, 2, GTK_SHRINK, GTK_FILL, 0, 0);

  GtkWidget* precision = gimp_int_combo_box_new("8-bit integer", 8, "16-bit integer", 16,
                                                "32-bit floating point", 32, nullptr);
  gimp_int_combo_box_set_active(GIMP_INT_COMBO_BOX(precision), settings->depth);
  AttachRow(GTK_TABLE(table), 2, "_Precision:", precision, nullptr);

  // Connected once the entries and the chain hold their starting values, so building the dialog
  // triggers no handler.
  g_signal_connect(entries.width, "value-changed", G_CALLBACK(OnWidthChanged), &entries);
  g_signal_connect(entries.height, "value-changed", G_CALLBACK(OnHeightChanged), &entries);
  g_signal_connect(entries.chain, "toggled", G_CALLBACK(OnChainToggled), &entries);

  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_widget_show_all(dialog);
  const bool ok = gimp_dialog_run(GIMP_DIALOG(dialog)) == GTK_RESPONSE_OK;
  if (ok) {
    // Typed text reaches the adjustment only when the entry is updated. Doing so here picks up an
    // unfinished edit, and with the chain closed the other side still follows, before either value
    // is read.
    gtk_spin_button_update(GTK_SPIN_BUTTON(width));
    gtk_spin_button_update(GTK_SPIN_BUTTON(height));
    settings->columns = Side(entries.width);
    settings->rows = Side(entries.height);
    // Starts from the current depth, which stays if the combo box has no active entry.
    gint depth = settings->depth;
    gimp_int_combo_box_get_active(GIMP_INT_COMBO_BOX(precision), &depth);
    settings->depth = depth;
  }
  // Takes the widgets and their handlers with it while `entries` still exists; the values were
  // read above.
  gtk_widget_destroy(dialog);
  return ok;
}

}  // namespace daubly_gimp
