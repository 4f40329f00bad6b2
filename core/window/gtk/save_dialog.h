// The native save dialog of the page's exports: the user chooses the file (the dialog asks before replacing
// one), then the page's text is written to it as one whole, away from the window's thread. The page never
// names a path itself, so it can write nothing but the file the user has just chosen.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <string>

#include "core/command/command_table.h"
#include "core/command/window_commands.h"
#include "core/common/json.h"

namespace zumli::app {

inline constexpr std::size_t kSaveMaxBytes = std::size_t{256} * 1024 * 1024;
inline constexpr const char* kSaveTooLargeText =
    "Ce contenu est trop volumineux pour être enregistré (256 Mo au plus).";
inline constexpr const char* kSaveFailedText = "Le fichier n'a pas pu être enregistré";
inline constexpr const char* kDefaultSaveTitle = "Enregistrer";

// Main thread. `options`: {"title", "defaultName", "filters": [{"name", "extensions": [...]}]}, members of
// the wrong type taken as not given. Replies the chosen file's path once `contents` is written, null when the
// user cancels, or the French sentence of the failure.
void run_save_dialog(GtkWindow* parent, const json& options, const std::string& contents, Reply reply);

}  // namespace zumli::app
