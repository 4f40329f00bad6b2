// Randomized trees and paths for checking the work-folder gate: every resolution that succeeds must name a
// place inside the canonical work folder, and no file command may change anything outside it, whatever links
// the tree holds (to the outside, to the inside, dangling, chains, loops, to the folder's parents).
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/workspace/file_tools.h"
#include "core/workspace/resolve_in_root.h"
#include "tests/support/temp_dir.h"

namespace zumli::fuzz {

namespace fs = std::filesystem;

// Counters that run_case fills in; each entry of escapes is a readable description of a resolution
// or file command that left the work folder.
struct Tally {
    std::uint64_t cases = 0;
    std::uint64_t accepted = 0;
    std::uint64_t refused = 0;
    std::uint64_t operations = 0;  // cases that also ran a file command
    std::uint64_t trees = 0;
    std::vector<std::string> escapes;  // descriptions of every violation found
};

// Owns one generated tree at a time inside a temporary directory, rebuilt after every file
// command, and draws every random choice from the caller's generator, which must outlive it.
class Scenario {
  public:
    explicit Scenario(std::mt19937_64& rng) : rng_(rng) { build(); }

    // Runs one case; with `operate`, also runs a random file command with the path and checks the outside.
    void run_case(bool operate, Tally& tally) {
        const std::string path = random_path();
        ++tally.cases;
        // The root is passed as built, not canonicalized, so a link among the root's parents would
        // have to be handled by resolve_in_root itself.
        const Resolution r = resolve_in_root(root_.string(), path);
        if (r.ok()) {
            ++tally.accepted;
            check_inside(path, r, tally);
        } else {
            ++tally.refused;
        }
        if (!operate) return;
        ++tally.operations;
        static const char* const kinds[] = {"write", "mkdir", "delete", "edit", "read", "list"};
        const std::string kind = kinds[pick(6)];
        const std::string root = root_.string();
        // Each command's result is ignored: a refusal or a failure is fine, and only what changed
        // outside the work folder is judged.
        if (kind == "write") (void)fs_write(root, path, "fuzz");
        if (kind == "mkdir") (void)fs_mkdir(root, path);
        if (kind == "delete") (void)fs_delete(root, path);
        if (kind == "edit") (void)fs_edit(root, path, "S", "fuzz");
        if (kind == "read") (void)fs_read(root, path);
        if (kind == "list") (void)fs_list(root, path);
        // outside_ was taken when this tree was built, so any created, removed or rewritten entry
        // outside the root since then shows here.
        if (snapshot() != outside_)
            tally.escapes.push_back(kind + " " + quoted(path) + " changed the outside");
        // symlink_status rather than status, so a root replaced by a link to some directory also
        // counts as removed.
        if (!fs::is_directory(fs::symlink_status(root_))) {
            tally.escapes.push_back(kind + " " + quoted(path) + " removed the work folder");
        }
        // The command may have changed the tree: start again from a fresh one.
        build();
        ++tally.trees;
    }

    const fs::path& root() const { return root_; }

  private:
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }

    static std::string quoted(const std::string& text) { return "\"" + text + "\""; }

    // Indices 0 to 10 name folders and 9 to 10 also name files ("a.txt", "w0"); the link names l0
    // to l3 (12 to 15) appear only in generated paths, where they reach the links.
    const std::vector<std::string>& names() const {
        static const std::vector<std::string> pool = {"a",  "b",   "work", "Work",  "workshop", "outside",
                                                      "é",  "x y", "...",  "a.txt", "w0",       "w1",
                                                      "l0", "l1",  "l2",   "l3"};
        return pool;
    }

    void build() {
        dir_ = std::make_unique<test::TempDir>();
        universe_ = dir_->path() / "u";
        root_ = universe_ / "work";
        fs::create_directories(root_);
        fs::create_directories(universe_ / "outside" / "deep");
        fs::create_directories(universe_ / "workshop");
        test::write_file(universe_ / "outside" / "secret.txt", "S");
        test::write_file(universe_ / "workshop" / "a", "S");

        folders_ = {root_, universe_ / "outside", universe_ / "outside" / "deep"};
        // Two to six folders, each under a folder already made, so nesting can grow deeper than
        // one level both inside and outside.
        const std::size_t folder_count = 2 + pick(5);
        for (std::size_t i = 0; i < folder_count; ++i) {
            const fs::path folder = folders_[pick(folders_.size())] / names()[pick(11)];
            fs::create_directories(folder);
            folders_.push_back(folder);
        }
        for (std::size_t i = 0; i < 3; ++i) {
            const fs::path file = folders_[pick(folders_.size())] / names()[9 + pick(2)];
            // Skipped when a folder or earlier file already has that name, so a file never
            // replaces a folder.
            if (!fs::exists(file)) test::write_file(file, "S");
        }
        const std::size_t link_count = 2 + pick(6);
        // Names cycle through l0 to l3, so with five or more links, or where the name is taken,
        // creation fails and the error is dropped: that place keeps what was there.
        for (std::size_t i = 0; i < link_count; ++i) {
            const fs::path at = folders_[pick(folders_.size())] / ("l" + std::to_string(i % 4));
            std::error_code ignored;
            fs::create_symlink(link_target(at), at, ignored);
        }
        // Taken after the links exist, so the links themselves belong to the baseline.
        outside_ = snapshot();
    }

    // Relative targets are read from the link's own folder; case 4 computes one reaching a known
    // folder, and case 7 can make a link point to itself or to another link.
    fs::path link_target(const fs::path& link) {
        switch (pick(9)) {
            case 0:
                return "..";
            case 1:
                return "../..";
            case 2:
                return ".";
            case 3:
                return folders_[pick(folders_.size())];  // absolute, in or out
            case 4:
                return fs::relative(folders_[pick(folders_.size())], link.parent_path());
            case 5:
                return "missing" + std::to_string(pick(3));  // dangling, inside
            case 6:
                return universe_ / "outside" / ("new" + std::to_string(pick(3)));  // dangling, outside
            case 7:
                return "l" + std::to_string(pick(4));  // chains and loops
            default:
                return universe_;  // the work folder's parent
        }
    }

    // Half the paths are relative (no base chosen), the rest start at the root, its parent or "/";
    // for example root, then "..", then "work" names the root through its parent.
    std::string random_path() {
        std::string path;
        switch (pick(6)) {
            case 0:
                path = root_.string();
                break;
            case 1:
                path = universe_.string();
                break;
            case 2:
                path = "/";
                break;
            default:
                break;
        }
        const std::size_t count = pick(7);
        for (std::size_t i = 0; i < count; ++i) {
            if (!path.empty() && path.back() != '/') path += "/";
            if (chance(5)) path += "/";
            switch (pick(5)) {
                case 0:
                    path += "..";
                    break;
                case 1:
                    path += chance(50) ? "." : "";
                    break;
                default:
                    path += names()[pick(names().size())];
                    break;
            }
        }
        if (chance(10)) path += "/";
        if (chance(10)) path = (chance(50) ? " " : "\u3000") + path + (chance(50) ? "\t" : "\u00a0");
        return path;
    }

    void check_inside(const std::string& path, const Resolution& r, Tally& tally) const {
        const std::string root = fs::canonical(root_).string();
        const auto root_names = path_names(root);
        const auto target_names = path_names(r.target);
        // Comparing whole names rather than text prefixes, so ".../workshop" is not taken as
        // inside ".../work".
        bool inside = r.root == root && target_names.size() >= root_names.size();
        for (std::size_t i = 0; inside && i < root_names.size(); ++i)
            inside = root_names[i] == target_names[i];
        // What the kernel makes of the target's existing part must be inside too.
        std::string existing = r.target;
        struct stat info {};
        while (::stat(existing.c_str(), &info) != 0) existing = fs::path(existing).parent_path().string();
        std::error_code error;
        const std::string kernel_view = fs::canonical(existing, error).string();
        const auto kernel_names = path_names(kernel_view);
        // The kernel's view of the existing part must also start with every name of the canonical
        // root, so a link inside that leads out is caught even when r.target looks inside.
        inside = inside && !error && kernel_names.size() >= root_names.size();
        for (std::size_t i = 0; inside && i < root_names.size(); ++i)
            inside = root_names[i] == kernel_names[i];
        if (!inside) tally.escapes.push_back("resolve " + quoted(path) + " gave " + quoted(r.target));
    }

    // Everything in the universe except the work folder's own tree.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> out;
        // The iterator does not descend through directory links, and lstat describes a link
        // itself, so a retargeted or replaced link changes its entry.
        for (auto it = fs::recursive_directory_iterator(universe_); it != fs::recursive_directory_iterator();
             ++it) {
            if (it->path() == root_) {
                // Skips the root's contents, which commands may change freely; the root's own
                // entry is also left out.
                it.disable_recursion_pending();
                continue;
            }
            struct stat info {};
            ::lstat(it->path().c_str(), &info);
            // Mode and size for every entry, plus the contents of regular files, so a rewrite of
            // the same size is still seen.
            std::string description = std::to_string(info.st_mode) + ":" + std::to_string(info.st_size);
            if (S_ISREG(info.st_mode)) description += ":" + test::read_file(it->path());
            out[it->path().string()] = description;
        }
        return out;
    }

    std::mt19937_64& rng_;
    std::unique_ptr<test::TempDir> dir_;
    fs::path universe_;
    fs::path root_;
    std::vector<fs::path> folders_;
    // Baseline snapshot of everything outside the root, compared after each file command.
    std::map<std::string, std::string> outside_;
};

}  // namespace zumli::fuzz
