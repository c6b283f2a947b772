#ifndef LORM_SAMPLE_TREE_H
#define LORM_SAMPLE_TREE_H

// Samples in ROOT files, behind LormEventSample::read and LormSampleWriter: how a source
// names a tree and its branches, the tree reader and the tree writer.

#include <memory>
#include <string>

#include "LormEventSample.h"

class TFile;
class TTree;

namespace LormSampleTree {

// A source read or written as a TTree: "file.root", "file.root:tree", either followed by
// "?p11=name,...,weight=name" to give branches other names than their own.
struct Source {
   std::string file;
   std::string tree;                                  // empty: the file's one tree
   std::string branch[LormEventSample::kWeightedFields]; // p11 ... p34, weight
   std::string problem;                               // why the branch names are not understood
};

// True when the source names a ROOT file (its file name ends in ".root"); then `source` is
// filled in.
bool parse(const char *text, Source &source);

// Reads the tree of the source, with the validation and the messages of the text reader.
LormSampleRead read(const Source &source, LormEventSample::ELayout layout, size_t maxEvents);

// Writes events into a new tree of double branches (the file is recreated).
class Writer {
public:
   Writer(const Source &source, LormEventSample::ELayout layout);
   ~Writer();
   bool isOpen() const { return _tree != nullptr; }
   bool write(const Double_t *p1, const Double_t *p2, const Double_t *p3, Double_t weight);
   // Writes the tree and closes the file; false when that or an earlier step failed.
   bool close();
   // Why it failed, empty when it did not.
   const std::string &reason() const { return _reason; }

private:
   void noteFailure(const char *what);
   std::unique_ptr<TFile> _file;
   TTree *_tree = nullptr; // belongs to _file
   bool _opened = false;
   Double_t _values[LormEventSample::kWeightedFields] = {};
   std::string _reason;
};

} // namespace LormSampleTree

#endif
