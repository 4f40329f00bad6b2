// The page's side of the contract (ui/src/bridge/commands.ts) against the C++ side: every command the page
// calls exists with the same name, every key it sends is one the command decodes, every key the command
// requires is sent by every call, and every command of the core's table and of the window is called by the
// page. The TS file is read as text (its path comes from CMake); the C++ shapes come from the tables
// themselves (the core's, and the window's dialogs as core/command/window_commands.h declares them).
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/command/window_commands.h"
#include "core/commands/command_registry.h"
#include "tests/support/command_calls.h"

#ifndef ZUMLI_COMMANDS_TS
#error "ZUMLI_COMMANDS_TS must name ui/src/bridge/commands.ts"
#endif

namespace zumli {
namespace {

// One `invoke('name', args)` of the page: the keys always sent, and those sent only sometimes.
struct PageCall {
    std::string name;
    std::set<std::string> always;
    std::set<std::string> sometimes;
};

bool identifier_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

std::size_t skip_space(const std::string& text, std::size_t at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) ++at;
    return at;
}

// The index just past the bracket that closes the one at `open` ("{[(<" nested, strings skipped).
std::size_t close_of(const std::string& text, std::size_t open) {
    const std::string opens = "{[(<", closes = "}])>";
    int depth = 0;
    for (std::size_t at = open; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\'' || c == '"' || c == '`') {
            for (++at; at < text.size() && text[at] != c; ++at) {
                if (text[at] == '\\') ++at;
            }
            continue;
        }
        if (c == '=' && at + 1 < text.size() && text[at + 1] == '>') {  // an arrow, not a closing angle
            ++at;
            continue;
        }
        if (opens.find(c) != std::string::npos) ++depth;
        if (closes.find(c) != std::string::npos && --depth == 0) return at + 1;
    }
    throw std::runtime_error("unbalanced brackets in commands.ts");
}

// The top-level keys of the object literal `{...}` starting at `open` (shorthand `{ a }` and `{ a: x }`).
std::set<std::string> literal_keys(const std::string& text, std::size_t open) {
    const std::size_t end = close_of(text, open) - 1;
    std::set<std::string> keys;
    std::size_t at = skip_space(text, open + 1);
    while (at < end) {
        if (text.compare(at, 3, "...") == 0) throw std::runtime_error("a spread in an argument literal");
        std::size_t stop = at;
        while (stop < end && identifier_char(text[stop])) ++stop;
        if (stop == at)
            throw std::runtime_error("an argument key that is not a plain name: " + text.substr(at, 20));
        keys.insert(text.substr(at, stop - at));
        // Past this member's value, to the next top-level comma.
        std::size_t next = stop;
        while (next < end && text[next] != ',') {
            const char c = text[next];
            next =
                (c == '{' || c == '[' || c == '(' || c == '\'' || c == '"' || c == '`')
                    ? (c == '\'' || c == '"' || c == '`' ? text.find(c, next + 1) + 1 : close_of(text, next))
                    : next + 1;
        }
        at = skip_space(text, next + 1);
    }
    return keys;
}

std::vector<PageCall> page_calls(const std::string& text) {
    std::vector<PageCall> calls;
    std::size_t from = 0;
    while ((from = text.find("invoke", from)) != std::string::npos) {
        const std::size_t start = from;
        from += 6;
        if (start > 0 && identifier_char(text[start - 1])) continue;
        std::size_t at = from;
        if (at < text.size() && text[at] == '<') at = close_of(text, at);
        if (at >= text.size() || text[at] != '(') continue;  // the import, a comment's word
        at = skip_space(text, at + 1);
        if (text[at] != '\'') throw std::runtime_error("a command name that is not a literal");
        const std::size_t name_end = text.find('\'', at + 1);
        PageCall call{text.substr(at + 1, name_end - at - 1), {}, {}};
        at = skip_space(text, name_end + 1);
        if (text[at] == ',') {
            at = skip_space(text, at + 1);
            if (text[at] == '{') {
                call.always = literal_keys(text, at);
            } else if (identifier_char(text[at])) {
                // A variable built just before, in the same function: `const args: … = { … };` then
                // `if (…) args.key = …;`.
                std::size_t stop = at;
                while (identifier_char(text[stop])) ++stop;
                const std::string variable = text.substr(at, stop - at);
                const std::size_t function = text.rfind("export ", start);
                const std::size_t declared = text.find("const " + variable + ":", function);
                if (declared == std::string::npos || declared > start)
                    throw std::runtime_error("arguments `" + variable +
                                             "` not built in the calling function");
                call.always = literal_keys(text, text.find('{', text.find('=', declared)));
                for (std::size_t set = text.find(variable + ".", declared);
                     set != std::string::npos && set < start; set = text.find(variable + ".", set + 1)) {
                    std::size_t key_end = set + variable.size() + 1;
                    while (identifier_char(text[key_end])) ++key_end;
                    call.sometimes.insert(
                        text.substr(set + variable.size() + 1, key_end - set - variable.size() - 1));
                }
            } else {
                throw std::runtime_error("arguments of " + call.name + " neither a literal nor a variable");
            }
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

std::string read_text(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Every command the page may call: the core's table and the window's own.
std::map<std::string, std::vector<CommandKeyShape>> native_shapes() {
    CommandTable table = build_command_table(test::config_for("127.0.0.1:9"));
    add_window_commands(table, {[](const Args&, Reply) {}, [](const Args&, Reply) {}});
    std::map<std::string, std::vector<CommandKeyShape>> shapes;
    for (auto& shape : table.shapes()) shapes[shape.name] = std::move(shape.keys);
    return shapes;
}

TEST(CommandDrift, TheParserReadsEveryFormTheFileUses) {
    const auto calls = page_calls(R"(import { Channel, invoke } from '.';
// the rest of the page calls these, never `invoke` itself
export function a(): Promise<X> { return invoke<X>('a'); }
export function b(m: string) { return invoke<{ n: number } | null>('b', { m, old: x, o: { d: true, t } }, options); }
export function c(m: string, n?: number) {
  const args: Record<string, unknown> = { m };
  if (n !== undefined) args.n = n;
  return invoke<Y[]>('c', args, { signal: options.signal });
}
export async function d() { await invoke('d', {}, options); })");
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].name, "a");
    EXPECT_TRUE(calls[0].always.empty());
    EXPECT_EQ(calls[1].always, (std::set<std::string>{"m", "old", "o"}));
    EXPECT_EQ(calls[2].always, std::set<std::string>{"m"});
    EXPECT_EQ(calls[2].sometimes, std::set<std::string>{"n"});
    EXPECT_EQ(calls[3].name, "d");
    EXPECT_TRUE(calls[3].always.empty());
}

TEST(CommandDrift, ThePageAndTheCoreAgreeOnEveryCommandAndKey) {
    const std::string text = read_text(ZUMLI_COMMANDS_TS);
    ASSERT_FALSE(text.empty()) << "cannot read " << ZUMLI_COMMANDS_TS;
    const auto calls = page_calls(text);
    const auto shapes = native_shapes();

    std::set<std::string> called;
    for (const PageCall& call : calls) {
        SCOPED_TRACE(call.name);
        called.insert(call.name);
        const auto shape = shapes.find(call.name);
        ASSERT_NE(shape, shapes.end()) << "the page calls a command the core does not serve";
        std::set<std::string> known;
        for (const auto& key : shape->second) {
            known.insert(key.key);
            if (key.required) {
                EXPECT_TRUE(call.always.count(key.key) != 0) << "required key not always sent: " << key.key;
            }
        }
        for (const auto* keys : {&call.always, &call.sometimes}) {
            for (const auto& key : *keys)
                EXPECT_TRUE(known.count(key) != 0) << "key the core ignores: " << key;
        }
    }
    for (const auto& [name, keys] : shapes) {
        EXPECT_TRUE(called.count(name) != 0) << "a command the page never calls: " << name;
    }
    // The ones an earlier check skipped are covered now.
    for (const char* name : {"fs_target", "command_sandbox", kDialogCommand, kSaveDialogCommand}) {
        EXPECT_TRUE(called.count(name) != 0) << name;
    }
}

}  // namespace
}  // namespace zumli
