#pragma once

#include <QHash>
#include <QSortFilterProxyModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace pallwick {

class AppListModel;
class LibraryModel;

// What the popover's panel shows: the rows of the app list whose app has an
// installed copy, in the list's order, with the installed version as one
// more role, and the panel header's values. Lives on the main thread with
// the models it reads.
class PanelListModel final : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the program") // not user text
    // Without the updates: the panel's sticker tells those.
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusLineChanged)
    Q_PROPERTY(int updateCount READ updateCount NOTIFY updateCountChanged)
    Q_PROPERTY(int jobCount READ jobCount NOTIFY jobCountChanged)
    // Whether the catalog lists any app at all.
    Q_PROPERTY(bool listLoaded READ listLoaded NOTIFY listLoadedChanged)

public:
    enum Role {
        // The installed copy's version; empty when the bundle names none.
        InstalledVersionRole = Qt::UserRole + 1000,
    };
    Q_ENUM(Role)

    // Both models must outlive this one; `apps` must be over `library`.
    PanelListModel(LibraryModel& library, AppListModel& apps, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString statusLine() const { return m_statusLine; }
    int updateCount() const { return m_updateCount; }
    int jobCount() const { return m_jobCount; }
    bool listLoaded() const { return m_listLoaded; }

    // Opens the app by slug; one the library no longer lists is ignored.
    Q_INVOKABLE void open(const QString& slug);

signals:
    void statusLineChanged();
    void updateCountChanged();
    void jobCountChanged();
    void listLoadedChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString installedVersion(const QString& slug) const;
    void refreshHeader();
    void refreshVersions();

    LibraryModel& m_library;
    AppListModel& m_apps;
    // The versions last reported, by slug, so that only real changes are told.
    QHash<QString, QString> m_versions;
    QString m_statusLine;
    int m_updateCount = 0;
    int m_jobCount = 0;
    bool m_listLoaded = false;
};

} // namespace pallwick
