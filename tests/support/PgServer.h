#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

/// A PostgreSQL server of the test's own: Debian's initdb into a temporary
/// folder and pg_ctl on a free loopback port, run as an ordinary user
/// (PostgreSQL refuses root), with a login "watch" (password kPassword)
/// owning a database "events". Stopped when the object ends.
class PgServer {
public:
    static constexpr const char* kPassword = "pw-s3cret";

    PgServer();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    /// Why it does not run ("" when it does); tests skip with it.
    QString failure() const { return m_failure; }
    quint16 port() const { return m_port; }
    /// postgresql://watch:PASSWORD@127.0.0.1:PORT/events, with more query.
    QString uri(const QString& query = QString()) const;

    bool stop();
    bool start();

    /// Runs sql as the server's superuser in the database "events"; each
    /// row as its columns joined by "|".
    QStringList psql(const QString& sql, const QString& database = QStringLiteral("events")) const;

private:
    bool run(const QStringList& command, bool asOwner, QString* output = nullptr) const;

    QTemporaryDir m_dir;
    QString m_data;
    QString m_owner; // the user the server runs as; "" for ourselves
    quint16 m_port = 0;
    QString m_failure;
};

} // namespace testsupport
