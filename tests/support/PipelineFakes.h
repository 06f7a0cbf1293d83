/*
 * Replaces what the install pipeline talks to with objects a test can steer and inspect. Public
 * fields set the answers, std::function members run at fixed points and may throw to simulate a
 * failure, and vectors record the calls. The downloader, archive and bundle helpers write real
 * files, so the code under test finds something on disk. The file system fake differs from the
 * rest: it passes its work to a real LocalFileSystem and runs a named hook ahead of chosen
 * operations.
 */
#pragma once

// Stand-ins for the install pipeline's collaborators, for tests about the
// pipeline's own decisions. Header-only: only tests that link the engine
// include it.

#include "base/CancellationError.h"
#include "install/ArchiveOpening.h"
#include "install/CodeVerifying.h"
#include "install/Downloading.h"
#include "install/FileSystem.h"
#include "install/LocalFileSystem.h"
#include "workspace/RunningApps.h"
#include "workspace/Workspace.h"

#include <QCryptographicHash>
#include <QStringList>

#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pallwick::test {

// Writes a minimal bundle: Contents/Info.plist naming the identifier and an
// executable in Contents/MacOS.
inline void writeBundle(const std::filesystem::path& bundle, const std::string& bundleID,
                        const std::string& version = "1.0")
{
    // Creates Contents on the way, which the plist below needs.
    std::filesystem::create_directories(bundle / "Contents" / "MacOS");
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // next step. The identifier and version go into the XML unescaped and must not contain markup
    // characters such as & or <.
    std::ofstream(bundle / "Contents" / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>CFBundleIdentifier</key><string>" << bundleID << "</string>"
        << "<key>CFBundleShortVersionString</key><string>" << version << "</string>"
        << "<key>CFBundleExecutable</key><string>run</string></dict></plist>\n";
    // The name must match CFBundleExecutable in the plist above.
    std::ofstream(bundle / "Contents" / "MacOS" / "run") << "#!/bin/sh\nexit 0\n";
    // A stream creates files without the execute bit. This replaces the mode with 0700.
    std::filesystem::permissions(bundle / "Contents" / "MacOS" / "run", std::filesystem::perms::owner_all);
}

// Writes the bytes it is given, as a download would, or fails as told.
class FakeDownloader final : public Downloading {
public:
    // 15 bytes by default, four of signature and eleven of text, so progress and the result both
    // report 15.
    std::string body = "PK\x03\x04 a zip file";
    std::function<void()> fault;
    // Called after the body is written, before returning.
    std::function<void()> afterWriting;
    std::vector<QUrl> redirectsToAsk;
    mutable std::vector<bool> redirectAnswers;
    mutable int calls = 0;

    Result download(const QUrl&, const std::filesystem::path& destination, std::optional<qint64>,
                    const RedirectTest& allowRedirect, const Progress& progress, std::stop_token stop,
                    bool digest) const override
    {
        ++calls;
        // Asks about each redirect in order and keeps the answers. A refusal is just recorded; the
        // download goes on.
        for (const QUrl& target : redirectsToAsk)
            redirectAnswers.push_back(allowRedirect(target));
        // Checked before the fault and before writing, so a cancelled download leaves no file.
        if (stop.stop_requested())
            throw CancellationError();
        if (fault)
            fault();
        std::ofstream(destination, std::ios::binary) << body;
        progress(qint64(body.size()), std::nullopt);
        if (afterWriting)
            afterWriting();
        Result result { qint64(body.size()), std::nullopt };
        // Hashed from `body`, not read back from disk: if afterWriting changes the file, the
        // digest no longer matches it.
        if (digest)
            result.sha256 = QCryptographicHash::hash(QByteArray::fromStdString(body), QCryptographicHash::Sha256);
        return result;
    }
};

// Opens "archives" by filling the target folder with whatever `contents`
// writes, recording every call.
class FakeArchives final : public ArchiveOpening {
public:
    // What listZip answers. It is independent of what `contents` writes, so the listing and the
    // unpacked tree can be made to differ.
    QStringList names = {"Tally.app/", "Tally.app/Contents/Info.plist"};
    std::function<void(const std::filesystem::path& folder)> contents;
    std::function<void()> listFault;
    std::function<void()> unzipFault;
    std::function<void()> attachFault;
    // What detach answers; every call is recorded.
    bool detachSucceeds = true;
    std::vector<Mount> detached;
    std::vector<Mount> attached;

    Mount attach(const std::filesystem::path& image, const std::filesystem::path& mountRoot) override
    {
        // Throwing here leaves no mount folder and no entry in `attached`.
        if (attachFault)
            attachFault();
        // The name is fixed, so attaching twice under one root gives the same point. The root
        // itself must exist, because create_directory makes one level.
        Mount mount{mountRoot / "image-1", std::nullopt, image};
        std::filesystem::create_directory(mount.point);
        if (contents)
            contents(mount.point);
        attached.push_back(mount);
        return mount;
    }
    bool detach(const Mount& mount) noexcept override
    {
        // Just a record: the folder made by attach stays on disk, whatever the answer.
        detached.push_back(mount);
        return detachSucceeds;
    }
    QStringList listZip(const std::filesystem::path&) override
    {
        if (listFault)
            listFault();
        return names;
    }
    void unzip(const std::filesystem::path&, const std::filesystem::path& destination) override
    {
        if (unzipFault)
            unzipFault();
        // The destination is passed on as it is; it is not created here.
        if (contents)
            contents(destination);
    }
};

// Gives the same configured signature for whatever bundle it is asked about.
class FakeVerifier final : public CodeVerifying {
public:
    CodeSignature signature;
    std::function<void()> fault;
    mutable std::vector<std::filesystem::path> verified;

    CodeSignature verify(const std::filesystem::path& bundle, const QString&) const override
    {
        // Recorded before the fault, so a check that fails is listed too.
        verified.push_back(bundle);
        if (fault)
            fault();
        return signature;
    }
};

// The two answers are independent: a successful quit() does not clear `running`, so isRunning()
// goes on answering as before.
class FakeRunningApps final : public RunningApps {
public:
    bool running = false;
    bool quits = true;
    mutable std::vector<QString> quitRequests;

    bool isRunning(const QString&) const override { return running; }
    bool quit(const QString& bundleID, std::chrono::milliseconds) const override
    {
        quitRequests.push_back(bundleID);
        return quits;
    }
};

class FakeWorkspace final : public Workspace {
public:
    bool fails = false;
    mutable std::vector<std::filesystem::path> opened;

    void open(const std::filesystem::path& app) const override
    {
        // Recorded before the failure, so an attempt that throws still counts.
        opened.push_back(app);
        if (fails)
            throw std::runtime_error("cannot open");
    }
    bool openURL(const QUrl&) const override { return false; }
};

// The real file system with faults injected before chosen operations.
class FaultyFileSystem final : public FileSystem {
public:
    explicit FaultyFileSystem(std::filesystem::path temporaryRoot)
        : m_real(std::move(temporaryRoot))
    {
    }

    // Operation name -> what runs before it (and may throw).
    std::map<std::string, std::function<void()>> before;
    // Used when overrideCapacity is set. The separate flag is needed because an empty value is
    // itself an answer: set with no capacity, it reports the free space as unknown.
    std::optional<std::int64_t> capacity;
    bool overrideCapacity = false;

    QByteArray readPrefix(const std::filesystem::path& url, std::int64_t count) const override
    {
        return m_real.readPrefix(url, count);
    }
    std::filesystem::path stagingDirectory(const std::filesystem::path& near) override
    {
        hook("stagingDirectory");
        return m_real.stagingDirectory(near);
    }
    void removeStaleStaging(const std::filesystem::path& near) noexcept override
    {
        m_real.removeStaleStaging(near);
    }
    bool isSymlink(const std::filesystem::path& url) const override { return m_real.isSymlink(url); }
    bool isDirectory(const std::filesystem::path& url) const override { return m_real.isDirectory(url); }
    std::vector<FileEntry> walk(const std::filesystem::path& root) const override
    {
        hook("walk");
        return m_real.walk(root);
    }
    bool isWritable(const std::filesystem::path& url) const override { return m_real.isWritable(url); }
    void createDirectory(const std::filesystem::path& url) override
    {
        hook("createDirectory");
        m_real.createDirectory(url);
    }
    std::optional<std::int64_t> availableCapacity(const std::filesystem::path& at) const override
    {
        return overrideCapacity ? capacity : m_real.availableCapacity(at);
    }
    void copy(const std::filesystem::path& source, const std::filesystem::path& to) override
    {
        hook("copy");
        m_real.copy(source, to);
        // Runs once the real copy is complete, so a hook that throws here fails the step with the
        // copied files already in place.
        hook("afterCopy");
    }
    void move(const std::filesystem::path& source, const std::filesystem::path& to) override
    {
        hook("move");
        m_real.move(source, to);
    }
    void remove(const std::filesystem::path& url) noexcept override
    {
        // No hook here, since an exception leaving a noexcept function would end the process. The
        // path is listed even when there is nothing to remove.
        removed.push_back(url);
        m_real.remove(url);
    }
    void trash(const std::filesystem::path& url) override { m_real.trash(url); }
    bool exists(const std::filesystem::path& url) const override { return m_real.exists(url); }
    std::vector<std::filesystem::path> list(const std::filesystem::path& folder) const override
    {
        return m_real.list(folder);
    }
    void replaceItem(const std::filesystem::path& original, const std::filesystem::path& replacement) override
    {
        // A hook that throws leaves both the original and the replacement untouched.
        hook("replaceItem");
        m_real.replaceItem(original, replacement);
    }
    void replaceItemKeeping(const std::filesystem::path& original, const std::filesystem::path& replacement,
        const std::filesystem::path& keepAt) override
    {
        hook("replaceItemKeeping");
        m_real.replaceItemKeeping(original, replacement, keepAt);
    }
    void sync(const std::filesystem::path& url) override
    {
        hook("sync");
        m_real.sync(url);
    }

    std::vector<std::filesystem::path> removed;

private:
    // Runs the test's function for an operation and lets its exception through to the caller.
    // Names must match exactly: a misspelt key in `before` is silently ignored.
    void hook(const std::string& operation) const
    {
        // An entry may hold an empty function, for example after before["copy"] was merely read;
        // calling that would throw.
        if (auto found = before.find(operation); found != before.end() && found->second)
            found->second();
    }

    LocalFileSystem m_real;
};

} // namespace pallwick::test
