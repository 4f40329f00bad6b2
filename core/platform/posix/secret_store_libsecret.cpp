// The secret store over libsecret: one Secret Service proxy per call, on the session bus, every
// D-Bus exchange under one cancellable that a watchdog cancels when the time limit runs out.
#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/platform/secret_store.h"

namespace zumli {

namespace {

// Stored items are matched on this schema name and the name attribute together, so changing either
// leaves secrets stored earlier out of reach.
constexpr const char* kSchemaName = "ai.zumli.ZumliAI.Secret";
constexpr const char* kNameAttribute = "name";

const SecretSchema& app_schema() {
    // The schema is built once, on first use. The attribute slots after the first stay zeroed, and
    // that zeroed entry ends libsecret's attribute list.
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = kSchemaName;
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0].name = kNameAttribute;
        made.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return made;
    }();
    return schema;
}

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

// Cancels the call's D-Bus exchanges when the time limit runs out before the call ends.
class Watchdog {
  public:
    // The thread starts in the initializer list. This works because thread_ is declared last, so
    // mutex_, done_cv_ and done_ are built before it runs.
    Watchdog(GCancellable* cancellable, std::chrono::milliseconds limit)
        : thread_([this, cancellable, limit] {
              std::unique_lock lock(mutex_);
              // The predicate also covers a destructor that ran before the thread began waiting.
              // The cancel happens only when the limit passes with done_ still false.
              if (!done_cv_.wait_for(lock, limit, [this] { return done_; }))
                  g_cancellable_cancel(cancellable);
          }) {}
    // Blocks until the thread has ended, so the cancellable must outlive the Watchdog.
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            // Set under the lock so the thread cannot miss it between testing the predicate and
            // going to sleep.
            done_ = true;
        }
        done_cv_.notify_one();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

SecretResult unavailable() {
    SecretResult result;
    result.status = SecretResult::Status::unavailable;
    return result;
}

// A failure of the service itself, or no answer in time (the cancellable fired): unavailable.
SecretResult from_error(GError* raw) {
    // Owns the error from here and frees it on every return. Its message is copied into detail
    // before that happens.
    const std::unique_ptr<GError, GErrorFree> error(raw);
    // Cancellation is how the watchdog's time limit shows up, and the D-Bus errors listed mean no
    // service answered. A null error matches none of them and yields failed with an empty detail.
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
        g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
        g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
        g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
        g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED))
        return unavailable();
    SecretResult result;
    result.status = SecretResult::Status::failed;
    if (error) result.detail = error->message;
    return result;
}

// A service of this call's own (not libsecret's process-wide default) with its transfer session open; null
// (and `failure` set) when none answers. libsecret's service proxy always rides the session bus as GIO finds
// it (DBUS_SESSION_BUS_ADDRESS), so the bus is chosen by the process's environment, set once by its main.
GPtr<SecretService> open_service(GCancellable* cancellable, SecretResult& failure) {
    GError* error = nullptr;
    GPtr<SecretService> service(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                                                         SECRET_SERVICE_OPEN_SESSION, cancellable, &error));
    // Either failure counts as unavailable whatever the error said, and its text is dropped.
    if (!service) {
        failure = unavailable();
        if (error) g_error_free(error);
        return nullptr;
    }
    if (!secret_service_ensure_session_sync(service.get(), cancellable, &error)) {
        failure = unavailable();
        if (error) g_error_free(error);
        return nullptr;
    }
    return service;
}

std::unique_ptr<GHashTable, HashTableUnref> attributes_for(const std::string& name) {
    // The table has no destroy functions, so it owns neither key nor value. The value points into
    // `name`, which must outlive the table.
    std::unique_ptr<GHashTable, HashTableUnref> attributes(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(attributes.get(), const_cast<char*>(kNameAttribute), const_cast<char*>(name.c_str()));
    return attributes;
}

// Runs `body` with an open service under the time limit.
template <typename Body>
SecretResult with_service(const SecretStoreConfig& config, Body body) {
    const GPtr<GCancellable> cancellable(g_cancellable_new());
    // Declared after the cancellable, so it is destroyed first and its thread joins before the
    // cancellable is released. The limit covers opening and the body together: with a 5 s limit,
    // an open taking 2 s leaves the body 3 s before the cancel, which then reads as unavailable.
    const Watchdog watchdog(cancellable.get(), config.time_limit);
    SecretResult failure;
    const GPtr<SecretService> service = open_service(cancellable.get(), failure);
    if (!service) return failure;
    return body(service.get(), cancellable.get());
}

}  // namespace

// True when a service opens with its session within the time limit. Nothing is read or written.
bool secret_service_available(const SecretStoreConfig& config) {
    return with_service(config,
                        [](SecretService*, GCancellable*) {
                            SecretResult result;
                            result.status = SecretResult::Status::ok;
                            return result;
                        })
        .ok();
}

SecretResult store_secret(const SecretStoreConfig& config, std::string_view name, std::string_view label,
                          std::string_view secret) {
    // The copies give the C calls NUL-terminated text, which a string_view need not be.
    const std::string key(name);
    const std::string shown(label);
    return with_service(config, [&](SecretService* service, GCancellable* cancellable) {
        const auto attributes = attributes_for(key);
        // The secret is given with its length, so it may hold NUL bytes.
        SecretValue* value =
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        GError* error = nullptr;
        // The item goes into the default collection. An item there with the same attributes is
        // updated rather than duplicated.
        const gboolean stored =
            secret_service_store_sync(service, &app_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                      shown.c_str(), value, cancellable, &error);
        secret_value_unref(value);
        if (!stored) return from_error(error);
        SecretResult result;
        result.status = SecretResult::Status::ok;
        return result;
    });
}

SecretResult lookup_secret(const SecretStoreConfig& config, std::string_view name) {
    const std::string key(name);
    return with_service(config, [&](SecretService* service, GCancellable* cancellable) {
        const auto attributes = attributes_for(key);
        GError* error = nullptr;
        SecretValue* value =
            secret_service_lookup_sync(service, &app_schema(), attributes.get(), cancellable, &error);
        // The error is tested, not the value, because a null value without an error means no item
        // has this name.
        if (error) return from_error(error);
        SecretResult result;
        if (!value) {
            result.status = SecretResult::Status::absent;
            return result;
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        result.status = SecretResult::Status::ok;
        // Copied with its length, before the value is released.
        result.value.assign(bytes, length);
        secret_value_unref(value);
        return result;
    });
}

SecretResult remove_secret(const SecretStoreConfig& config, std::string_view name) {
    const std::string key(name);
    return with_service(config, [&](SecretService* service, GCancellable* cancellable) {
        const auto attributes = attributes_for(key);
        GError* error = nullptr;
        // Only the error is checked, so removing a name that has no item still reports ok.
        secret_service_clear_sync(service, &app_schema(), attributes.get(), cancellable, &error);
        if (error) return from_error(error);
        SecretResult result;
        result.status = SecretResult::Status::ok;
        return result;
    });
}

}  // namespace zumli
