// The background system scan that runs beside every search and scan of a drive.
#pragma once

// Starts the system scan when a search or scan of a drive starts. Does nothing until the system
// scan exists; then this is the one place that starts it.
inline void StartSystemScanBesideSearch() {}
