// Plain words before a requirement check on the input: one error line that says what is
// wrong and what is allowed, printed just before the check's own report, for example
//   level.xml:4:9: error: camera type "perspective" is neither "persp" nor "ortho" [CAMERA "cam"]
// The allowed values and the names come from the document vocabulary (vocabulary.h).
// Each function prints nothing when there is nothing wrong, so that a writer calls it
// on the line before its check. ExplainEmptyTreeSplit is said by the note the static tree
// writer passes to the tree's split check (entityset.cpp).
#pragma once

#include "veltrask/vecmath.h"

#include "veltrask/xmlview.h"

namespace veltrask
{

class Diagnostics;

// szValue null: the required attribute szAttribute of pElement is missing.
void ExplainIfMissing(Diagnostics& diagnostics, XmlNode pElement, const char* szAttribute,
                      const char* szValue);
// pChild null: the required child szChild of pParent is missing.
void ExplainIfNoChild(Diagnostics& diagnostics, XmlNode pParent, const char* szChild,
                      XmlNode pChild);
// The value of szAttribute is none of its allowed words.
void ExplainWrongValue(Diagnostics& diagnostics, XmlNode pElement, const char* szAttribute);

// The rules that are more than a word list.
void ExplainStaticOutsideMain(Diagnostics& diagnostics, XmlNode pEntity);
void ExplainSubMeshRange(Diagnostics& diagnostics, XmlNode pEntry, int iIndex, float fStart,
                         float fEnd);
void ExplainTextureIdLength(Diagnostics& diagnostics, XmlNode pColorMap, const char* szAttribute,
                            const char* szTex);
void ExplainColorChannel(Diagnostics& diagnostics, XmlNode pColor, const char* szChannel,
                         int iValue);
void ExplainNegative(Diagnostics& diagnostics, XmlNode pElement, const char* szAttribute,
                     float fValue);
void ExplainParticleScale(Diagnostics& diagnostics, XmlNode pScale, float fScaleX, float fScaleY);
// A static tree over the box vMin-vMax whose split leaves every child empty.
void ExplainEmptyTreeSplit(Diagnostics& diagnostics, XmlNode pScene, const Vec3& vMin,
                           const Vec3& vMax);

} // namespace veltrask
