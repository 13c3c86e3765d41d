// The login entry that starts the notifier helper while notifications are pending: an XDG
// autostart entry, so that notifications due after a restart of the machine are still shown.
#pragma once

#include <string>
#include <vector>

namespace Velmora::Platform::Notifications::Autostart {

// $XDG_CONFIG_HOME/autostart (else ~/.config/autostart)/velmora-notifier-<hash of dataDir>.desktop;
// empty when neither directory is known.
std::string EntryPath(const std::string& dataDir);
// Writes the entry that runs command at login; false (with a log line) when it cannot be.
bool Install(const std::string& dataDir, const std::vector<std::string>& command);
void Remove(const std::string& dataDir);
// The entry's Exec value: each argument quoted where the desktop entry rules ask for it.
std::string ExecLine(const std::vector<std::string>& command);

}  // namespace Velmora::Platform::Notifications::Autostart
