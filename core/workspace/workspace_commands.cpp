/*
 * Builds the command table's workspace entries: file tools, a work folder check, the command
 * runner and a sandbox report. Each file tool but fs_target, and run_command, goes through
 * guarded, which resolves root and path and refuses a system or app-owned work folder or a target
 * inside the app's folders before the tool runs. app_folders and command_confinement name the same
 * data folder and settings folder, so the file tools refuse what commands find hidden. The
 * confinement is rebuilt for each command from the config and the preferences read at that moment,
 * while one NamespaceCheck is shared by all.
 */
#include "core/workspace/workspace_commands.h"

#include "core/platform/posix/system_memory.h"
#include "core/workspace/command_guest.h"
#include "core/workspace/file_tools.h"
#include "core/workspace/resolve_in_root.h"
#include "core/workspace/run_command.h"
#include "core/workspace/target_info.h"
#include "core/workspace/work_folder_guard.h"

namespace zumli {

CommandConfinement command_confinement(const CoreConfig& config, const CommandPreferences& preferences) {
    CommandConfinement confinement;
    confinement.landlock = config.confine_commands;
    confinement.namespaces = config.command_namespaces;
    confinement.landlock_abi_cap = config.landlock_abi_cap;
    confinement.temporary_parent = config.temporary_folder;
    confinement.bubblewrap = config.bubblewrap;
    confinement.guest = config.command_guest;
    confinement.pasta = config.pasta;
    confinement.systemd_run = config.systemd_run;
    confinement.home = config.home;
    // Without a home there is no tool folder to show, and secrets_in_home likewise gives nothing
    // then.
    if (!config.home.empty()) {
        for (const std::string& name : kToolFoldersInHome)
            confinement.readable.push_back(config.home + "/" + name);
    }
    confinement.readable.insert(confinement.readable.end(), preferences.readable.begin(),
                                preferences.readable.end());
    // The hidden paths are the app's own folders (the settings file's parent folder, not the file
    // itself), then the secrets and the credential files.
    if (config.data_folder) confinement.hidden.push_back(config.data_folder->string());
    if (config.settings_file) confinement.hidden.push_back(config.settings_file->parent_path().string());
    // The home's secrets and the tool folders' credential files, wherever a mount would show them.
    for (const std::string& secret : secrets_in_home(config.home)) confinement.hidden.push_back(secret);
    if (!config.home.empty()) {
        for (const std::string& name : kToolCredentialsInHome)
            confinement.hidden.push_back(config.home + "/" + name);
    }
    confinement.web = preferences.web;
    // The memory cap is derived from the machine's physical memory by guest_memory_cap; the
    // process cap is the fixed 512.
    confinement.memory_bytes = guest_memory_cap(static_cast<long long>(total_physical_memory()));
    confinement.processes = kCommandProcessLimit;
    return confinement;
}

namespace {

// Refuses a work folder of the app's own, and a target inside the app's folders; otherwise runs `body`.
template <typename Body>
Outcome guarded(const AppFolders& app, const std::string& root, const std::string& path, Body body) {
    // The work folder is judged on the resolved root, not the text passed in; the checks apply
    // only when root and path resolve, and otherwise body runs and gives its own result.
    const Resolution where = resolve_in_root(root, path);
    if (where.ok()) {
        if (std::string refusal = work_folder_refusal(where.root, app); !refusal.empty())
            return Outcome::failure(std::move(refusal));
        if (inside_app_folder(where.target, app)) return Outcome::failure(std::string(kAppFolderTargetText));
    }
    return body();
}

}  // namespace

AppFolders app_folders(const CoreConfig& config) {
    AppFolders app;
    // The same two folders that command_confinement hides; the home is kept as given and
    // canonicalized by each check.
    if (config.data_folder) app.folders.push_back(config.data_folder->string());
    if (config.settings_file) app.folders.push_back(config.settings_file->parent_path().string());
    app.home = config.home;
    return app;
}

void register_workspace_commands(CommandTable& table, const CoreConfig& config,
                                 CommandPreferencesSource preferences) {
    const ArgSpec root{"root", ArgKind::string};
    const ArgSpec path{"path", ArgKind::string};
    // Each handler captures app by value, so the handlers keep their own copy of the folders after
    // this call returns.
    const AppFolders app = app_folders(config);

    table.add("fs_list", {CommandKind::async, {root, path}, [app](const Args& args) {
                              return guarded(app, args.string("root"), args.string("path"), [&] {
                                  return fs_list(args.string("root"), args.string("path"));
                              });
                          }});
    table.add("fs_read", {CommandKind::async, {root, path}, [app](const Args& args) {
                              return guarded(app, args.string("root"), args.string("path"), [&] {
                                  return fs_read(args.string("root"), args.string("path"));
                              });
                          }});
    table.add("fs_write",
              {CommandKind::async, {root, path, {"content", ArgKind::string}}, [app](const Args& args) {
                   return guarded(app, args.string("root"), args.string("path"), [&] {
                       return fs_write(args.string("root"), args.string("path"), args.string("content"));
                   });
               }});
    table.add("fs_edit", {CommandKind::async,
                          {root, path, {"old", ArgKind::string}, {"new", ArgKind::string}},
                          [app](const Args& args) {
                              return guarded(app, args.string("root"), args.string("path"), [&] {
                                  return fs_edit(args.string("root"), args.string("path"), args.string("old"),
                                                 args.string("new"));
                              });
                          }});
    // Unlike the other file tools, fs_target reaches its tool without the work folder and app
    // folder checks.
    table.add("fs_target", {CommandKind::async, {root, path}, [](const Args& args) {
                                return fs_target(args.string("root"), args.string("path"));
                            }});
    table.add("fs_mkdir", {CommandKind::async, {root, path}, [app](const Args& args) {
                               return guarded(app, args.string("root"), args.string("path"), [&] {
                                   return fs_mkdir(args.string("root"), args.string("path"));
                               });
                           }});
    table.add("fs_delete",
              {CommandKind::async, {root, path}, [app](const Args& args) {
                   // The path is resolved again here because guarded keeps its resolution to
                   // itself; holds_app_folder then refuses a target above an app folder, which
                   // inside_app_folder does not catch.
                   return guarded(app, args.string("root"), args.string("path"), [&]() -> Outcome {
                       // With the home as work folder, deleting ~/.local would take the app's
                       // data along.
                       const Resolution where = resolve_in_root(args.string("root"), args.string("path"));
                       if (where.ok() && holds_app_folder(where.target, app))
                           return Outcome::failure(std::string(kAppFolderTargetText));
                       return fs_delete(args.string("root"), args.string("path"));
                   });
               }});
    // The page looks at a chosen folder before it keeps it: a refusal fails, the whole home is a warning.
    table.add("work_folder_check",
              {CommandKind::async, {root}, [app](const Args& args) {
                   // Resolving "." gives the canonical root itself; a folder that does not resolve
                   // fails with the resolver's error before any refusal is looked for.
                   const Resolution where = resolve_in_root(args.string("root"), ".");
                   if (!where.ok()) return Outcome::failure(where.error);
                   if (std::string refusal = work_folder_refusal(where.root, app); !refusal.empty())
                       return Outcome::failure(std::move(refusal));
                   ordered_json check;
                   // The success value always has a warning key: the whole-home text, or null for
                   // any other allowed folder.
                   check["warning"] = whole_home(where.root, app)
                                          ? ordered_json(std::string(kWholeHomeWarningText))
                                          : ordered_json(nullptr);
                   return Outcome::success(std::move(check));
               }});
    // Whether bubblewrap works here is found out once, for every command of this table.
    const auto check = std::make_shared<NamespaceCheck>();
    // Called for each command, so a change of preferences takes effect on the next command; with
    // no source the defaults apply, web on and no extra readable folders.
    auto confinement_now = [config, preferences = std::move(preferences), check] {
        CommandConfinement confinement =
            command_confinement(config, preferences ? preferences() : CommandPreferences{});
        confinement.check = check;
        return confinement;
    };
    table.add("run_command", {CommandKind::async,
                              {root, {"command", ArgKind::string}, {"timeoutSecs", ArgKind::optional_u64}},
                              [confinement_now, app](const Args& args) {
                                  // Passing "." checks only the work folder, since a command has
                                  // no target path of its own.
                                  return guarded(app, args.string("root"), ".", [&] {
                                      return run_command(args.string("root"), args.string("command"),
                                                         args.optional_number("timeoutSecs"),
                                                         confinement_now(), args.cancel());
                                  });
                              }});
    // Reports the confinement the next command would get; it takes no work folder and so meets no
    // check.
    table.add("command_sandbox", {CommandKind::async, {}, [confinement_now](const Args&) {
                                      return command_sandbox(confinement_now());
                                  }});
}

}  // namespace zumli
