// Warnings about a document: what the converter would pass over in silence.
//
// One walk over the parsed document, before anything is written, finds
//   unknown-element    an element the converter does not read at that place
//   unknown-attribute  an attribute the converter does not read on that element
//   number-suffix      a number with text after what was read, or no number at all
//   duplicate-element  a second element where only the first is read
//   entity-not-stored  an entity that no chunk of its scene holds
//   default-not-found  a default camera or fog that names no camera or fog of the scene
//   suspicious-value   a value stored as it is but of no use to a renderer
// and the static tree writer adds
//   tree-unreached     a static model that lies in no leaf of the stored tree.
// Warnings only read the document: they never change what is written.
#pragma once

#include "veltrask/renderoctree.h"

#include "veltrask/xmlview.h"

namespace veltrask
{

class Diagnostics;

// The walk. The items of a large set that the view holds as a table (an ENTITYSET of
// thousands) are walked ahead in slices on up to uiHelpers more threads; the warnings are
// the same, in the same order.
void CheckDocumentVocabulary(Diagnostics& diagnostics, const XmlDocumentView& doc,
                             unsigned uiHelpers = 0);

// After the tree of a main scene's static part is built from lsObjects: warns about every
// static model of pScene's entity set whose index the tree holds in no leaf.
void WarnUnreachedTreeObjects(Diagnostics& diagnostics, const RenderBSPTree& tree,
                              const TreeObjectList& lsObjects, XmlNode pScene);

} // namespace veltrask
