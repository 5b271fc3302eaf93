#include "logindactions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariant>
#include <cstdlib>

namespace vc {
namespace {

// Calls a logind manager method and waits for its answer; a refusal has no effect.
void CallManager(const char* method, const QVariant& argument) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QString::fromLatin1(method));
    call << argument;
    QDBusConnection::systemBus().call(call, QDBus::Block, 25000);
}

}  // namespace

void LogindSystemActions::ShutdownSystem() { CallManager("PowerOff", false); }

void LogindSystemActions::StandbySystem() { CallManager("Suspend", false); }

void LogindSystemActions::RestartSystem() { CallManager("Reboot", false); }

void LogindSystemActions::LogOffUser() {
    // An empty session id names the caller's own session.
    const char* session = std::getenv("XDG_SESSION_ID");
    CallManager("TerminateSession", QString::fromLocal8Bit(session ? session : ""));
}

void LogindSystemActions::ExitProgram() {
    if (exitProgram) exitProgram();
}

void LogindSystemActions::OpenFolder(const std::string& folder) {
    if (openFolder) openFolder(folder);
}

}  // namespace vc
