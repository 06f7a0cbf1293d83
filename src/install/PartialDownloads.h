#pragma once

#include <QByteArray>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace pallwick {

// The bytes of unfinished downloads, kept between runs in a folder private to
// the user, so that the next download of the same link can ask the server for
// the rest. Each is kept with its link, the validator the server gave for it
// (ETag or Last-Modified) and the size the server stated. Kept bytes are only
// a head start: whatever is resumed goes through every check of a download.
//
// A partial in use is locked, so a second process downloading the same link
// starts a private file instead. Usable from any thread.
class PartialDownloads {
public:
    struct Limits {
        // The most bytes all kept partials may take together; the oldest go
        // first.
        std::int64_t ceiling = std::int64_t(4) << 30;
        // Older than this (by their last write), a partial is dropped.
        std::chrono::seconds age = std::chrono::hours(24 * 7);
    };

    // A validator header as the server sent it: the field's name and value.
    struct Validator {
        QByteArray field;
        QByteArray value;
        bool operator==(const Validator&) const = default;
    };

    // One partial, open and locked. Its bytes are a prefix of what the link
    // served under `validator`.
    class Entry {
    public:
        Entry(Entry&&) noexcept;
        Entry& operator=(Entry&&) = delete;
        ~Entry();

        int descriptor() const { return m_fd; }
        const std::filesystem::path& path() const { return m_path; }
        // What was kept from an earlier run: its validator and stated size.
        const std::optional<Validator>& validator() const { return m_validator; }
        std::optional<std::int64_t> statedSize() const { return m_statedSize; }

        // Records what the bytes now being written are a prefix of; without a
        // validator they cannot be resumed and are not kept.
        void describe(const std::optional<Validator>& validator, std::optional<std::int64_t> statedSize);
        // Moves the finished bytes to `destination` and forgets the partial.
        void finish(const std::filesystem::path& destination);
        // Keeps the bytes for a later run when they can be resumed and fit
        // the ceiling; drops them otherwise.
        void keep();
        // Drops the bytes and what was known of them.
        void drop();

    private:
        friend class PartialDownloads;
        Entry(const PartialDownloads& owner, int fd, std::filesystem::path path, std::filesystem::path about,
            QUrl link);

        const PartialDownloads* m_owner;
        int m_fd;
        std::filesystem::path m_path;
        std::filesystem::path m_about;
        QUrl m_link;
        std::optional<Validator> m_validator;
        std::optional<std::int64_t> m_statedSize;
    };

    explicit PartialDownloads(std::filesystem::path folder);
    PartialDownloads(std::filesystem::path folder, Limits limits);

    const std::filesystem::path& folder() const { return m_folder; }

    // The partial for this link, created empty when none is kept (or what is
    // kept cannot be trusted); nothing when the folder cannot be used safely
    // or another process holds the partial.
    std::optional<Entry> open(const QUrl& link) const;

    // Drops partials past the age limit, and the oldest while all of them
    // together pass the ceiling. Partials in use are left alone.
    void prune() const;

private:
    bool usableFolder() const;

    std::filesystem::path m_folder;
    Limits m_limits;
};

} // namespace pallwick
