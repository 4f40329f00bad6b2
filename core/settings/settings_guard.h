// Whether the settings file holds what the app last wrote there. The file sits in the user's folders, where
// other programs (the model's commands among them) can write; the SHA-256 of what the app wrote is kept in
// the desktop's secret store, which they cannot reach. A file that does not match was changed from outside:
// its engine address and readable folders are not taken, and the panel says so. Without a secret store
// nothing can be told apart and the file is taken as it is.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/secret_store_config.h"

namespace zumli {

// Followed by the settings file's path: each file has its own.
inline constexpr std::string_view kSettingsDigestSecretPrefix = "settings:digest:";
inline constexpr std::string_view kSettingsDigestLabel = "ZUMLI AI : empreinte des paramètres";

class SettingsGuard {
  public:
    SettingsGuard(SecretStoreConfig store, const std::string& file)
        : store_(store), name_(std::string(kSettingsDigestSecretPrefix) + file) {}

    // Whether `bytes`, read from the settings file, are what the app last wrote. A file seen for the first
    // time with no digest kept yet (written by an earlier version) is adopted.
    bool written_by_app(std::string_view bytes);

    // The app has just written `bytes` to the settings file.
    void record(std::string_view bytes);

  private:
    SecretStoreConfig store_;
    std::string name_;
    std::mutex mutex_;
    // The digest kept in the store, once asked (or written this session).
    std::optional<std::string> known_;
    // No store answers: nothing to compare with.
    bool no_store_ = false;
};

}  // namespace zumli
