#include "core/workspace/workspace_commands.h"

#include "core/workspace/file_tools.h"
#include "core/workspace/run_command.h"

namespace zumli {

void register_workspace_commands(CommandTable& table) {
    const ArgSpec root{"root", ArgKind::string};
    const ArgSpec path{"path", ArgKind::string};

    table.add("fs_list", {CommandKind::async, {root, path}, [](const Args& args) {
                              return fs_list(args.string("root"), args.string("path"));
                          }});
    table.add("fs_read", {CommandKind::async, {root, path}, [](const Args& args) {
                              return fs_read(args.string("root"), args.string("path"));
                          }});
    table.add("fs_write",
              {CommandKind::async, {root, path, {"content", ArgKind::string}}, [](const Args& args) {
                   return fs_write(args.string("root"), args.string("path"), args.string("content"));
               }});
    table.add("fs_edit", {CommandKind::async,
                          {root, path, {"old", ArgKind::string}, {"new", ArgKind::string}},
                          [](const Args& args) {
                              return fs_edit(args.string("root"), args.string("path"), args.string("old"),
                                             args.string("new"));
                          }});
    table.add("fs_mkdir", {CommandKind::async, {root, path}, [](const Args& args) {
                               return fs_mkdir(args.string("root"), args.string("path"));
                           }});
    table.add("fs_delete", {CommandKind::async, {root, path}, [](const Args& args) {
                                return fs_delete(args.string("root"), args.string("path"));
                            }});
    table.add("run_command", {CommandKind::async,
                              {root, {"command", ArgKind::string}, {"timeoutSecs", ArgKind::optional_u64}},
                              [](const Args& args) {
                                  return run_command(args.string("root"), args.string("command"),
                                                     args.optional_number("timeoutSecs"), args.cancel());
                              }});
}

}  // namespace zumli
