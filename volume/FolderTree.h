// The folder tree grown beside the result store: one node per path component.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

class IniTable;

// Folder paths deeper or longer than these are taken for damage (a cycle, garbage parent links,
// folders nested without end) and left out.
constexpr std::size_t kMaxFolderDepth = 1024;
constexpr std::size_t kMaxFolderPathBytes = 32767 * 3;

// What the tree builder needs of a tree view; the windows' tree widgets implement it, and
// `FolderTree` below is the in-memory one used by the command-line tool and tests.
class FolderTreeSink {
public:
    using NodeId = int;
    static constexpr NodeId kNone = -1;

    virtual ~FolderTreeSink() = default;
    virtual NodeId FirstRoot() const = 0;
    virtual NodeId NextSibling(NodeId node) const = 0;
    virtual NodeId FirstChild(NodeId node) const = 0;
    virtual std::string Text(NodeId node) const = 0;
    virtual NodeId AddRoot(const std::string& text) = 0;
    // Image 0: the folder exists on the live volume; 1: it no longer exists.
    virtual NodeId AddChild(NodeId parent, const std::string& text, int imageIndex) = 0;

    // The child of `parent` (kNone: the roots) whose text equals `text` exactly, or kNone.
    // Implementations may index this; the default walks the siblings.
    virtual NodeId FindChild(NodeId parent, const std::string& text) const;
};

// A plain in-memory tree with indexed child lookups.
class FolderTree final : public FolderTreeSink {
public:
    struct Node {
        std::string text;
        int imageIndex = 0;
        NodeId parent = kNone;
        std::vector<NodeId> children;
    };

    NodeId FirstRoot() const override;
    NodeId NextSibling(NodeId node) const override;
    NodeId FirstChild(NodeId node) const override;
    std::string Text(NodeId node) const override;
    NodeId AddRoot(const std::string& text) override;
    NodeId AddChild(NodeId parent, const std::string& text, int imageIndex) override;
    NodeId FindChild(NodeId parent, const std::string& text) const override;

    const Node& At(NodeId node) const { return m_nodes[static_cast<std::size_t>(node)]; }
    const std::vector<NodeId>& Roots() const { return m_roots; }
    std::size_t Size() const { return m_nodes.size(); }
    // Section-form path of a node: "C:\a\b\".
    std::string SectionOf(NodeId node) const;
    void Clear();

private:
    NodeId Add(NodeId parent, const std::string& text, int imageIndex);
    const std::vector<NodeId>& ChildrenOf(NodeId parent) const;

    std::vector<Node> m_nodes;
    std::vector<NodeId> m_roots;
    std::map<std::pair<NodeId, std::string>, NodeId> m_childIndex;
};

// Makes sure `tree` has a node for every folder of `path` (section form, "C:\a\b\"), the drive
// root included ("C:\" gives the root node alone). Returns at once when `store` already has a
// section of that name. New nodes below the root get image 0 when `folderExists(dir)` says the
// folder exists on the live volume, otherwise 1.
void AddFolderToTree(FolderTreeSink& tree, const std::string& path, const IniTable& store,
                     const std::string& currentDrive,
                     const std::function<bool(const std::string& dir)>& folderExists);
