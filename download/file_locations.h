// Where the desktop program keeps its history file and its desktop text file.
#pragma once
#include <string>
#include <string_view>

namespace teldo {

// SplitPath of the running executable (/proc/self/exe; the module's file name on Windows),
// closing separator included; empty when the system does not tell, so the files land in
// the current folder.
std::string programFolder();

// Where TELDO.his and TELDO.txt go: the program's folder when files can be made there
// (a portable copy), else the per-user $XDG_STATE_HOME/teldo/ (~/.local/state/teldo/),
// made when missing; on Windows %LOCALAPPDATA%\teldo\. An installed program (a bin/
// folder beside share/teldo/) always takes the state folder, even when run as root. The program's folder when neither
// works: runs then go on without a history record, as with any history file that cannot
// be opened.
std::string filesFolder(const std::string& programFolder);

// folder + "TELDO.his": one record per download run is appended to it.
std::string historyFileName(std::string_view folder);
// folder + "TELDO.txt": the message list, written when the main window closes.
std::string desktopFileName(std::string_view folder);

}  // namespace teldo
