#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QVariant>

#include <array>
#include <vector>

namespace pallwick {

struct CatalogApp;
class LibraryModel;

// The app cards' list: one row per entry of the library model's apps, in its
// order, with what a card shows as roles. Values are derived once per change
// of the library model and kept, so that only the rows and roles whose values
// really changed are reported: a job's progress redraws one card, not the list.
// Lives on the main thread with the library model it reads.
class AppListModel final : public QAbstractListModel {
    Q_OBJECT
    // The header's values.
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusLineChanged)
    Q_PROPERTY(int updateCount READ updateCount NOTIFY updateCountChanged)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)
    // "offline" or "unreachable"; empty when the last check went well.
    Q_PROPERTY(QString catalogProblem READ catalogProblem NOTIFY catalogProblemChanged)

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
    };
    Q_ENUM(Role)

    // The library model must outlive this one.
    explicit AppListModel(const LibraryModel& library, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString statusLine() const { return m_statusLine; }
    int updateCount() const { return m_updateCount; }
    bool isChecking() const { return m_isChecking; }
    QString catalogProblem() const { return m_catalogProblem; }

signals:
    void statusLineChanged();
    void updateCountChanged();
    void isCheckingChanged();
    void catalogProblemChanged();

private:
    static constexpr int roleCount = IconRole - SlugRole + 1;
    using Row = std::array<QVariant, roleCount>;

    Row rowFor(const CatalogApp& app) const;
    // Brings rows and header up to the library model's values, reporting
    // exactly what differs.
    void refresh();
    void refreshRows();
    void refreshHeader();

    const LibraryModel& m_library;
    std::vector<QString> m_slugs;
    std::vector<Row> m_rows;

    QString m_statusLine;
    int m_updateCount = 0;
    bool m_isChecking = false;
    QString m_catalogProblem;
};

} // namespace pallwick
