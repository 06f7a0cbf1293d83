#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>
#include <vector>

namespace pallwick {

struct CatalogApp;
struct InstalledApp;
class IconCache;
class LibraryModel;

// The app cards' list: one row per entry of the library model's apps, in its
// order, with what a card shows as roles. Values are derived once per change
// of the library model and kept, so that only the rows and roles whose values
// really changed are reported: a job's progress redraws one card, not the list.
// Lives on the main thread with the library model it reads.
class AppListModel final : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program") // not user text
    // The number of rows, for views that are made only once there are any.
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The header's values.
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusLineChanged)
    Q_PROPERTY(int updateCount READ updateCount NOTIFY updateCountChanged)
    // The updates that have no job yet: "Update All" is offered while there are any.
    Q_PROPERTY(int pendingUpdateCount READ pendingUpdateCount NOTIFY pendingUpdateCountChanged)
    Q_PROPERTY(int jobCount READ jobCount NOTIFY jobCountChanged)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)
    // "offline" or "unreachable"; empty when the last check went well.
    Q_PROPERTY(QString catalogProblem READ catalogProblem NOTIFY catalogProblemChanged)
    // The catalog notice's text; empty without a problem.
    Q_PROPERTY(QString catalogNotice READ catalogNotice NOTIFY catalogNoticeChanged)
    // The maker's site host, and the details' button that leads there.
    Q_PROPERTY(QString siteHost READ siteHost CONSTANT)
    Q_PROPERTY(QString pageButtonText READ pageButtonText CONSTANT)

public:
    enum Role {
        SlugRole = Qt::UserRole + 1,
        NameRole,
        // The catalog's kind, shown as the eyebrow; empty when absent.
        EyebrowRole,
        SummaryRole,
        // Empty when absent.
        TaglineRole,
        // The state's case name ("notInstalled", "updateAvailable", …).
        StateRole,
        // The latest version of an updateAvailable state; empty otherwise.
        LatestVersionRole,
        StatusSymbolRole,
        StatusTextRole,
        // Whether a job is queued or running for the app.
        BusyRole,
        // The job's phase name ("downloading", …); empty without a job.
        JobPhaseRole,
        JobTextRole,
        // 0 to 1; undefined while the bar runs indeterminate or without a job.
        JobFractionRole,
        JobCancellableRole,
        HasFailureRole,
        // The failure's message for this app; empty without a failure.
        FailureMessageRole,
        // Whether repeating the request makes sense.
        CanTryAgainRole,
        // Never while the app is soon, whatever the expanded set holds.
        ExpandedRole,
        IsSoonRole,
        // The catalog's icon link; empty when absent.
        IconRole,
        // The details: a list of {symbol, title, detail} maps, detail empty
        // when there is none; the notes shown; the page link or an empty URL.
        FactsRole,
        NotesRole,
        PageRole,
        // Whether the state carries an installed copy ("Move to Bin").
        HasCopyRole,
        MoveToBinTipRole,
        // What the icon view draws: the catalog icon when it is cached, else
        // the installed copy's own icon, as image URLs of the app icon
        // provider; empty for the lettered tile.
        IconSourceRole,
        // The lettered tile's letter: the name's first letter, as written.
        InitialRole,
        // Whether the user keeps the installed app at its version.
        HeldRole,
        // The version of the kept copy to go back to; empty when none is kept.
        PreviousVersionRole,
    };
    Q_ENUM(Role)

    // The library model, and the icon cache when given, must outlive this one.
    explicit AppListModel(LibraryModel& library, IconCache* icons = nullptr, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString statusLine() const { return m_statusLine; }
    int updateCount() const { return m_updateCount; }
    int pendingUpdateCount() const { return m_pendingUpdateCount; }
    int jobCount() const { return m_jobCount; }
    bool isChecking() const { return m_isChecking; }
    int count() const { return rowCount(); }
    QString catalogProblem() const { return m_catalogProblem; }
    QString catalogNotice() const { return m_catalogNotice; }
    QString siteHost() const;
    QString pageButtonText() const;

    // The cards' and the header's actions, by slug. A slug the library model
    // no longer lists is ignored: a card may still be on screen as its entry goes.
    // Install, Update and Try Again.
    Q_INVOKABLE void enqueue(const QString& slug);
    Q_INVOKABLE void open(const QString& slug);
    Q_INVOKABLE void cancel(const QString& slug);
    Q_INVOKABLE void dismissFailure(const QString& slug);
    Q_INVOKABLE void toggleExpanded(const QString& slug);
    Q_INVOKABLE void updateAll();
    Q_INVOKABLE void checkNow();
    // "Move to Bin"; the library model asks first.
    Q_INVOKABLE void uninstall(const QString& slug);
    // Opens the app's page, when it has one the policy allows.
    Q_INVOKABLE void openPage(const QString& slug);
    // "Go Back to <version>": puts the kept copy back, as a job.
    Q_INVOKABLE void goBack(const QString& slug);
    // "Don't Update" and "Allow Updates".
    Q_INVOKABLE void setHeld(const QString& slug, bool held);

signals:
    void statusLineChanged();
    void updateCountChanged();
    void pendingUpdateCountChanged();
    void jobCountChanged();
    void countChanged();
    void isCheckingChanged();
    void catalogProblemChanged();
    void catalogNoticeChanged();

private:
    static constexpr int roleCount = PreviousVersionRole - SlugRole + 1;
    using Row = std::array<QVariant, roleCount>;

    Row rowFor(const CatalogApp& app) const;
    // Brings rows and header up to the library model's values, reporting
    // exactly what differs.
    void refresh();
    void refreshRows();
    void refreshHeader();

    QString iconSource(const CatalogApp& app, const std::optional<InstalledApp>& copy) const;

    LibraryModel& m_library;
    IconCache* m_icons;
    // Whether each installed copy has an icon file of its own; read once per
    // copy, not at every progress report.
    mutable QHash<QString, bool> m_copyHasIcon;
    std::vector<QString> m_slugs;
    std::vector<Row> m_rows;

    QString m_statusLine;
    int m_updateCount = 0;
    int m_pendingUpdateCount = 0;
    int m_jobCount = 0;
    bool m_isChecking = false;
    QString m_catalogProblem;
    QString m_catalogNotice;
};

} // namespace pallwick
