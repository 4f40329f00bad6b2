/*
 * Turns the page's dialog commands into GTK native file choosers. register_dialog_commands binds
 * both commands to closures that ask `parent` for the window on each call. open_dialog reads the
 * options and shows a modal chooser. A heap DialogCall carries the reply and the `multiple` flag
 * from the show to on_dialog_response, which builds the reply, then frees the call and releases
 * the dialog.
 */
#include "core/window/gtk/dialog_commands.h"

#include <string>

#include "core/common/utf8.h"
#include "core/window/gtk/save_dialog.h"

namespace zumli::app {
namespace {

// Lives from open_dialog until on_dialog_response deletes it. `multiple` decides whether the reply
// is a list or a single path.
struct DialogCall {
    Reply reply;
    bool multiple;
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* call = static_cast<DialogCall*>(data);
    // Stays null on cancel, or on any response other than accept, which the page reads as no
    // choice.
    ordered_json result = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        ordered_json paths = ordered_json::array();
        for (GSList* item = files; item != nullptr; item = item->next) {
            // GTK gives file names as raw bytes, and each one passes through decode_utf8_lenient
            // before it goes into the JSON.
            paths.push_back(decode_utf8_lenient(static_cast<const char*>(item->data)));
        }
        g_slist_free_full(files, g_free);
        // With `multiple`, the list is sent even when it is empty. Without it, the first path is
        // sent, or null if GTK gave none.
        if (call->multiple) {
            result = std::move(paths);
        } else if (!paths.empty()) {
            result = paths.front();
        }
    }
    call->reply(Outcome::success(std::move(result)));
    delete call;
    g_object_unref(dialog);  // the reference the call held since the dialog was made
}

// Options of the wrong type are taken as not given, as the page's dialog calls have always been.
void open_dialog(GtkWindow* parent, const json& options, Reply reply) {
    // Only a real boolean true counts: {"directory": "yes"} gives false. A non-object `options`
    // gives false for every key.
    const auto flag = [&](const char* key) {
        if (!options.is_object()) return false;
        const auto found = options.find(key);
        return found != options.end() && found->is_boolean() && found->get<bool>();
    };
    std::string title = kDefaultDialogTitle;
    if (options.is_object()) {
        if (const auto found = options.find("title"); found != options.end() && found->is_string()) {
            title = found->get<std::string>();
        }
    }
    const bool directory = flag("directory");
    const bool multiple = flag("multiple");
    // Folder mode changes both the chooser's action and the label of its accept button.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.c_str(), parent,
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        directory ? "_Choisir" : "_Ouvrir", "_Annuler");
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
    // Restricts the chooser to local files, so that gtk_file_chooser_get_filenames has paths on
    // disk to return.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // No extra reference is taken on `dialog`. The one from gtk_file_chooser_native_new is the one
    // the response handler releases.
    auto* call = new DialogCall{std::move(reply), multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

void register_dialog_commands(CommandTable& table, std::function<GtkWindow*()> parent) {
    // The names and arguments are the contract's (core/command/window_commands.h); the bodies are GTK's.
    add_window_commands(table, {[parent](const Args& args, Reply reply) {
                                    // parent() is evaluated at each command, so the dialog is
                                    // modal to whatever window it returns at that moment.
                                    open_dialog(parent(), args.any("options"), std::move(reply));
                                },
                                [parent](const Args& args, Reply reply) {
                                    run_save_dialog(parent(), args.any("options"), args.string("contents"),
                                                    std::move(reply));
                                }});
}

}  // namespace zumli::app
