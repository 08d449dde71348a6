// Times the NTFS results window on a scanned drive: from the scan's end to the window shown, then
// how long the tree and the list take to answer (expanding the root, listing folders, scrolling,
// Find by name), with the process's peak memory. Prints one "step: seconds" line per figure.
// usage: lazarine-results-window-bench IMAGE [MASK]   (LAZARINE_BENCH_FIND: a name to find)
#include "app/AppState.h"
#include "app/DriveActions.h"
#include "app/ui/TForm2bNTFS.h"
#include "ntfs/MftScan.h"
#include "platform/Drives.h"
#include "volume/FolderTree.h"
#include "volume/ResultStore.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace {

// Runs `work` and then processes pending events, so the layout and painting queued by the work
// count in the time.
double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    QApplication::processEvents();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Print(const char* step, double seconds) {
    // The step name is left-aligned in 44 columns and the time printed with three decimals. The
    // flush makes each line appear as soon as it is measured.
    std::printf("%-44s %8.3f s\n", step, seconds);
    std::fflush(stdout);
}

// VmHWM in /proc/self/status is the peak resident size of the process on Linux. The text after the
// tag keeps its spacing and unit, and "?" is returned where that line cannot be read.
std::string PeakMemory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return line.substr(6);
    }
    return "?";
}

// Walks from the node up through its parents, putting each text in front: root "C:" with child
// "docs" gives "C:\docs\", the section name ReadSection is asked for.
std::string SectionOf(const QTreeWidgetItem* node) {
    std::string section;
    for (; node; node = node->parent())
        section = node->text(0).toStdString() + "\\" + section;
    return section;
}

// The folder below `node` (itself included) that holds the most finds.
QTreeWidgetItem* FullestFolder(QTreeWidgetItem* node, std::size_t& most) {
    // `most` is shared across the whole recursion and only grows with a strict >, so any node
    // returned later has more finds than any returned before. The result is the first folder in
    // pre-order with the highest count, or null when no folder has more than the starting `most`.
    // Each folder's section is read in full, which costs time on large trees.
    QTreeWidgetItem* fullest = nullptr;
    const std::size_t count = ResultStore->ReadSection(SectionOf(node)).size();
    if (count > most) {
        most = count;
        fullest = node;
    }
    for (int i = 0; i < node->childCount(); ++i) {
        if (QTreeWidgetItem* below = FullestFolder(node->child(i), most))
            fullest = below;
    }
    return fullest;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: lazarine-results-window-bench IMAGE [MASK]\n");
        return 2;
    }
    // With no mask argument the scan takes "*".
    const std::string mask = argc > 2 ? argv[2] : "*";
    // Only disk images are used as drives, and the image given is attached as C:.
    platform::DriveTable::SetImagesOnly(true);
    platform::DriveTable::AttachImage(argv[1], "C:");
    CreateFormStartup(QApplication::applicationFilePath().toStdString());
    // Any outcome other than an NTFS scan ends with exit code 2 before anything is timed.
    if (PrepareFind("C:") != DriveOutcome::OpenNtfsScan) {
        std::fprintf(stderr, "%s is no NTFS volume\n", argv[1]);
        return 2;
    }
    FolderTree tree;
    // The scan fills `tree` and is timed on its own line, so it is kept out of the window figures.
    Print("scan (not part of the window)", Seconds([&] { ScanMft(mask, tree, {}); }));
    std::printf("finds %lld, folders in the tree %zu\n", static_cast<long long>(DeletedFound),
                tree.Size());

    // From the scan's end to the window on screen, as the scan window opens it.
    TForm2bNTFS* window = nullptr;
    Print("scan end to window shown", Seconds([&] {
              window = new TForm2bNTFS(tree);
              window->show();
              // A window that is never exposed is reported, but the timing still continues.
              if (!QTest::qWaitForWindowExposed(window))
                  std::fprintf(stderr, "the window was not exposed\n");
          }));
    QTreeWidget* folders = window->DList();
    QTreeWidgetItem* root = folders->topLevelItem(0);
    Print("list the root (click)", Seconds([&] { window->DListChange(root); }));
    Print("collapse and expand the root", Seconds([&] {
              root->setExpanded(false);
              // Events are processed between the collapse and the expand so that each takes effect
              // on its own, rather than both collapsing into no change.
              QApplication::processEvents();
              root->setExpanded(true);
          }));
    Print("scroll the tree to its end and back", Seconds([&] {
              folders->verticalScrollBar()->setValue(folders->verticalScrollBar()->maximum());
              QApplication::processEvents();
              folders->verticalScrollBar()->setValue(0);
          }));
    std::size_t most = 0;
    QTreeWidgetItem* fullest = FullestFolder(root, most);
    // The steps on the fullest folder run only when some folder holds at least one find.
    if (fullest) {
        Print("list the fullest folder", Seconds([&] {
                  folders->setCurrentItem(fullest);
                  window->DListChange(fullest);
              }));
        std::printf("rows listed %d\n", window->RowCount());
        Print("scroll the list to its end", Seconds([&] {
                  window->FList()->verticalScrollBar()->setValue(
                      window->FList()->verticalScrollBar()->maximum());
              }));
        Print("sort the list by size",
              Seconds([&] { window->FList()->sortByColumn(3, Qt::AscendingOrder); }));
    }
    // The root's last direct child, or no step at all when the root has no subfolders.
    QTreeWidgetItem* last = root->childCount() > 0 ? root->child(root->childCount() - 1) : nullptr;
    if (last)
        Print("list the last folder", Seconds([&] { window->DListChange(last); }));
    const char* wanted = std::getenv("LAZARINE_BENCH_FIND");
    // Without the variable, a name that is not expected to match is searched, so the step times a
    // full search with no answer.
    window->FindEdit()->setText(wanted ? wanted : "zzzz-no-such-name");
    Print("Find by name (first answer or none)", Seconds([&] { window->FindButtonClick(); }));
    std::printf("peak memory %s\n", PeakMemory().c_str());
    // The window is deleted before `application` goes out of scope.
    delete window;
    return 0;
}
