#include "events/EventStore.h"

#include <QHostInfo>
#include <QRegularExpression>

namespace events {

EventStore EventStore::of(const AppState& state) {
    const QString station = state.STATION_NAME.trimmed();
    return {state.DatabasePath, state.EVENT_DB.trimmed(),
            station.isEmpty() ? QHostInfo::localHostName() : station};
}

QString EventStore::shown() const {
    return shared() ? uriWithoutPassword(uri) : QStringLiteral("PLW");
}

QString uriWithoutPassword(const QString& uri) {
    QString shown = uri;
    // postgresql://user:secret@host → postgresql://user@host
    shown.replace(QRegularExpression(QStringLiteral("^([a-z]+://[^/@:]*):[^/@]*@")),
                  QStringLiteral("\\1@"));
    // ...?password=secret&sslmode=... → the parameter is left out
    shown.replace(QRegularExpression(QStringLiteral("([?&])password=[^&]*(&|$)")),
                  QStringLiteral("\\1"));
    if (shown.endsWith(QLatin1Char('?')) || shown.endsWith(QLatin1Char('&')))
        shown.chop(1);
    return shown;
}

} // namespace events
