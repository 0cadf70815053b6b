// The name index of objects: an AA tree over the tree's own sentinel node. Deletion treats the
// keys as positions in a list and closes the gap the deleted entry leaves.
#include <string>

#include "json/uVxJSON.h"

namespace {

// Ordinal order: unsigned code units, the first difference deciding, a prefix first.
inline int CompareNames(rtl::UStringView a, rtl::UStringView b) noexcept {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// The same for a pair's name as it is kept, against the text of a node.
inline int CompareNames(const vxjson::NameRef& a, rtl::UStringView b) { return a.Compare(b); }

inline WideString NodeText(rtl::UStringView ws) { return WideString(ws); }
inline WideString NodeText(const vxjson::NameRef& name) { return name.Copy(); }

}  // namespace

TvxBalTree::TvxBalTree() : fsentinel{nullptr, nullptr, 0, 0, WideString()} {
  fsentinel.left = &fsentinel;
  fsentinel.right = &fsentinel;
  fbottom = &fsentinel;
  froot = fbottom;
  fdeleted = fbottom;
  flast = fbottom;
}

TvxBalTree::~TvxBalTree() { Clear(); }

void TvxBalTree::Skew(PvxBalNode& t) {
  PvxBalNode l = t->left;
  if (l->level == t->level) {
    PvxBalNode old = t;
    t = l;
    old->left = l->right;
    l->right = old;
  }
}

void TvxBalTree::Split(PvxBalNode& t) {
  PvxBalNode r = t->right;
  if (r->right->level == t->level) {
    PvxBalNode old = t;
    t = r;
    old->right = r->left;
    r->left = old;
    ++r->level;
  }
}

bool TvxBalTree::Insert(rtl::UStringView ws, int32_t x) { return InsertAt(froot, ws, x); }

bool TvxBalTree::Insert(const vxjson::NameRef& name, int32_t x) { return InsertAt(froot, name, x); }

template <typename Key>
bool TvxBalTree::InsertAt(PvxBalNode& t, const Key& ws, int32_t x) {
  if (t == fbottom) {
    t = new TvxBalNode{fbottom, fbottom, 1, x, NodeText(ws)};
    return true;
  }
  const int c = CompareNames(ws, t->nm);
  if (c == 0) return false;
  const bool inserted = InsertAt(c < 0 ? t->left : t->right, ws, x);
  Skew(t);
  Split(t);
  return inserted;
}

bool TvxBalTree::Delete(rtl::UStringView ws) {
  fdeleted = fbottom;
  const bool deleted = DeleteAt(froot, ws);
  flast = fbottom;
  return deleted;
}

bool TvxBalTree::DeleteAt(PvxBalNode& t, rtl::UStringView ws) {
  if (t == fbottom) return false;
  flast = t;
  bool deleted;
  if (CompareNames(ws, t->nm) < 0) {
    deleted = DeleteAt(t->left, ws);
  } else {
    fdeleted = t;
    deleted = DeleteAt(t->right, ws);
  }
  if (t == flast && fdeleted != fbottom && CompareNames(ws, fdeleted->nm) == 0) {
    // The deepest node visited takes the place of the deleted entry.
    Renumber(froot, fdeleted->key);
    PvxBalNode gone = t;
    fdeleted->key = gone->key;
    if (fdeleted != gone) fdeleted->nm = std::move(gone->nm);
    t = gone->right;
    delete gone;
    flast = fbottom;  // keeps the levels above from matching the freed node
    fdeleted = fbottom;
    return true;
  }
  if (t->left->level < t->level - 1 || t->right->level < t->level - 1) {
    --t->level;
    if (t->right->level > t->level) t->right->level = t->level;
    Skew(t);
    Skew(t->right);
    Skew(t->right->right);
    Split(t);
    Split(t->right);
  }
  return deleted;
}

void TvxBalTree::Renumber(PvxBalNode t, int32_t above) {
  // Recursion depth is the tree's height, which the levels keep logarithmic.
  while (t != fbottom) {
    if (t->key > above) --t->key;
    Renumber(t->left, above);
    t = t->right;
  }
}

int32_t TvxBalTree::IndexOf(rtl::UStringView ws) const { return Find(ws); }

int32_t TvxBalTree::IndexOf(const vxjson::NameRef& name) const { return Find(name); }

template <typename Key>
int32_t TvxBalTree::Find(const Key& ws) const {
  const TvxBalNode* t = froot;
  while (t != fbottom) {
    const int c = CompareNames(ws, t->nm);
    if (c == 0) return t->key;
    t = c < 0 ? t->left : t->right;
  }
  return -1;
}

void TvxBalTree::Clear() {
  if (froot != fbottom) FreeNodes(froot);
  froot = fbottom;
  fdeleted = fbottom;
}

void TvxBalTree::FreeNodes(PvxBalNode t) {
  if (t->left != fbottom) FreeNodes(t->left);
  if (t->right != fbottom) FreeNodes(t->right);
  delete t;
}

WideString TvxBalTree::counters() const {
  const std::string digits = std::to_string(static_cast<int>(froot->level));
  WideString text = u"Balanced tree root node level is ";
  text.append(digits.begin(), digits.end());
  return text;
}
