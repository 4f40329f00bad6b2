// Incremental SHA-256, for checking a download while it is written.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zumli {

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // Lower-case hexadecimal digest of everything given so far; the hash cannot be updated afterwards.
    std::string hex_digest();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zumli
