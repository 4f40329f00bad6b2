/*
 * Shows a modal native save chooser for the page and writes the page's text to the chosen file on
 * a thread of its own. run_save_dialog checks the size, reads the title, default name and filters,
 * then shows the dialog. A heap SaveCall holds the reply and a copy of the contents until
 * on_save_response. On cancel, that handler replies null on the main thread. Otherwise it starts a
 * detached thread that writes the file, replies and frees the call, so a success or failure reply
 * comes from that thread.
 */
#include "core/window/gtk/save_dialog.h"

#include <string>
#include <thread>
#include <utility>

#include "core/common/system_error.h"
#include "core/common/utf8.h"
#include "core/platform/posix/atomic_write.h"

namespace zumli::app {

namespace {

struct SaveCall {
    Reply reply;
    std::string contents;
};

// A missing or non-string member gives `fallback`: {"title": 3} gives the fallback title.
std::string text_member(const json& object, const char* key, std::string fallback = {}) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::move(fallback);
}

// One filter per entry, named as given, matching "*.<extension>" for each extension.
void add_filters(GtkFileChooser* chooser, const json& options) {
    // Entries that are not objects, or that lack an extensions array, are skipped. {"name":
    // "Text", "extensions": ["md", 7, "txt"]} makes one filter with *.md and *.txt.
    const auto filters = options.find("filters");
    if (filters == options.end() || !filters->is_array()) return;
    for (const auto& entry : *filters) {
        if (!entry.is_object()) continue;
        const auto extensions = entry.find("extensions");
        if (extensions == entry.end() || !extensions->is_array()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, text_member(entry, "name").c_str());
        for (const auto& extension : *extensions) {
            if (extension.is_string())
                gtk_file_filter_add_pattern(filter, ("*." + extension.get<std::string>()).c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
}

void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* call = static_cast<SaveCall*>(data);
    // Only accept yields a name; cancelling or closing the dialog takes the null path.
    char* chosen =
        response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr;
    // The name is already copied into `chosen`, so the dialog is no longer needed past this point.
    g_object_unref(dialog);
    if (chosen == nullptr) {
        call->reply(Outcome::success(nullptr));
        delete call;
        return;
    }
    std::string path = chosen;
    g_free(chosen);
    // A large history takes a moment to reach the disk: the window keeps drawing meanwhile.
    std::thread([call, path = std::move(path)] {
        // Zero means written. Any other value is passed to system_error_text to build the failure
        // sentence.
        const int error = write_file_atomically(path, call->contents);
        // The raw path was used for writing. Only the reply is decoded, so a name that is not
        // valid UTF-8 still points to the right file.
        call->reply(error == 0 ? Outcome::success(decode_utf8_lenient(path))
                               : Outcome::failure(std::string(kSaveFailedText) + " : " +
                                                  system_error_text(error) + "."));
        delete call;
    }).detach();
}

}  // namespace

void run_save_dialog(GtkWindow* parent, const json& given, const std::string& contents, Reply reply) {
    // Checked before any dialog appears, so an oversized export fails at once. Exactly
    // kSaveMaxBytes is still accepted.
    if (contents.size() > kSaveMaxBytes) {
        reply(Outcome::failure(kSaveTooLargeText));
        return;
    }
    // A non-object gives every default, and the lookups below only ever see an object.
    const json options = given.is_object() ? given : json::object();

    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(text_member(options, "title", kDefaultSaveTitle).c_str(), parent,
                                    GTK_FILE_CHOOSER_ACTION_SAVE, "_Enregistrer", "_Annuler");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    // The user's Documents folder when the desktop defines one, otherwise the home directory.
    gtk_file_chooser_set_current_folder(chooser, documents != nullptr ? documents : g_get_home_dir());
    gtk_file_chooser_set_current_name(chooser, text_member(options, "defaultName").c_str());
    add_filters(chooser, options);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // The contents are copied so the writing thread owns its own text, independent of the caller's
    // string.
    auto* call = new SaveCall{std::move(reply), contents};
    g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace zumli::app
