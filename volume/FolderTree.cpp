// Folder-tree builder and the in-memory tree.
#include "volume/FolderTree.h"
#include "volume/IniTable.h"

// Walks the parent's children one by one through the virtual accessors, so a lookup costs one step
// per sibling before the match.
FolderTreeSink::NodeId FolderTreeSink::FindChild(NodeId parent, const std::string& text) const {
    NodeId node = parent == kNone ? FirstRoot() : FirstChild(parent);
    while (node != kNone && Text(node) != text)
        node = NextSibling(node);
    return node;
}

FolderTreeSink::NodeId FolderTree::FirstRoot() const {
    return m_roots.empty() ? kNone : m_roots.front();
}

const std::vector<FolderTreeSink::NodeId>& FolderTree::ChildrenOf(NodeId parent) const {
    // kNone as a parent stands for the roots, so roots are siblings of each other through m_roots.
    return parent == kNone ? m_roots : At(parent).children;
}

FolderTreeSink::NodeId FolderTree::NextSibling(NodeId node) const {
    // An id outside the node list gives kNone rather than indexing out of range.
    if (node < 0 || static_cast<std::size_t>(node) >= m_nodes.size())
        return kNone;
    const auto& siblings = ChildrenOf(At(node).parent);
    // The last sibling has no successor, so the loop stops one short and a node found there falls
    // through to kNone.
    for (std::size_t i = 0; i + 1 < siblings.size(); ++i) {
        if (siblings[i] == node)
            return siblings[i + 1];
    }
    return kNone;
}

FolderTreeSink::NodeId FolderTree::FirstChild(NodeId node) const {
    const auto& children = At(node).children;
    return children.empty() ? kNone : children.front();
}

std::string FolderTree::Text(NodeId node) const {
    return At(node).text;
}

FolderTreeSink::NodeId FolderTree::Add(NodeId parent, const std::string& text, int imageIndex) {
    // Ids are positions in m_nodes, given in order of adding and reused only after Clear.
    const auto id = static_cast<NodeId>(m_nodes.size());
    m_nodes.push_back({text, imageIndex, parent, {}});
    if (parent == kNone)
        m_roots.push_back(id);
    else
        m_nodes[static_cast<std::size_t>(parent)].children.push_back(id);
    // emplace keeps the first id for a repeated parent and text, so FindChild returns the earliest
    // such node.
    m_childIndex.emplace(std::make_pair(parent, text), id);
    return id;
}

FolderTreeSink::NodeId FolderTree::AddRoot(const std::string& text) {
    return Add(kNone, text, 0);
}

FolderTreeSink::NodeId FolderTree::AddChild(NodeId parent, const std::string& text,
                                            int imageIndex) {
    return Add(parent, text, imageIndex);
}

FolderTreeSink::NodeId FolderTree::FindChild(NodeId parent, const std::string& text) const {
    const auto it = m_childIndex.find({parent, text});
    return it == m_childIndex.end() ? kNone : it->second;
}

std::string FolderTree::SectionOf(NodeId node) const {
    std::string path;
    // Each step prepends a component and a backslash: node "b" under "a" under root "C:" gives
    // "C:\a\b\".
    for (NodeId current = node; current != kNone; current = At(current).parent)
        path = At(current).text + "\\" + path;
    return path;
}

void FolderTree::Clear() {
    // Nodes, roots and the index are emptied together, so no id survives in one while gone from
    // another.
    m_nodes.clear();
    m_roots.clear();
    m_childIndex.clear();
}

namespace {

// Takes the text up to the next backslash off `path`, and the backslash.
std::string TakeComponent(std::string& path) {
    // With no backslash the whole rest is taken and the path emptied: "C:\a" gives "C:", then "a"
    // with nothing left.
    const auto slash = path.find('\\');
    std::string component = path.substr(0, slash);
    path = slash == std::string::npos ? std::string{} : path.substr(slash + 1);
    return component;
}

} // namespace

void AddFolderToTree(FolderTreeSink& tree, const std::string& path, const IniTable& store,
                     const std::string& currentDrive,
                     const std::function<bool(const std::string& dir)>& folderExists) {
    if (store.SectionExists(path))
        return;
    std::string rest = path;
    const std::string rootText = TakeComponent(rest);
    // An empty path, or one starting with a backslash, yields no root and adds nothing.
    if (rootText.empty())
        return;
    // A bare drive root ("C:\\") gives the root node alone: finds there are reached through it.
    FolderTreeSink::NodeId node = tree.FindChild(FolderTreeSink::kNone, rootText);
    if (node == FolderTreeSink::kNone)
        node = tree.AddRoot(rootText);
    // The probe path is built on currentDrive, not the root text, so a path "C:\a\" with
    // currentDrive "D:" asks folderExists about "D:\a\".
    std::string dir = currentDrive + "\\";
    while (!rest.empty()) {
        const std::string component = TakeComponent(rest);
        dir += component + "\\";
        FolderTreeSink::NodeId child = tree.FindChild(node, component);
        if (child == FolderTreeSink::kNone) {
            // Only nodes added here are probed; an empty folderExists gives every new node image
            // 1, and nodes already present keep their image.
            const int image = folderExists && folderExists(dir) ? 0 : 1;
            child = tree.AddChild(node, component, image);
        }
        node = child;
    }
}
