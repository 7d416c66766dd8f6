// Plain words before a requirement check on the input: one error line that says what is
// wrong and what is allowed, printed just before the check's own report, for example
//   level.xml:4:9: error: camera type "perspective" is neither "persp" nor "ortho" [CAMERA "cam"]
// The allowed values and the names come from the document vocabulary (vocabulary.h).
// Each function prints nothing when there is nothing wrong, so that a writer calls it
// on the line before its check.
#pragma once

#include "veltrask/vecmath.h"

#include "veltrask/xmlview.h"

namespace veltrask
{

class ConversionContext;
class RequirementFailure;

// szValue null: the required attribute szAttribute of pElement is missing.
void ExplainIfMissing(ConversionContext& ctx, XmlNode pElement, const char* szAttribute,
                      const char* szValue);
// pChild null: the required child szChild of pParent is missing.
void ExplainIfNoChild(ConversionContext& ctx, XmlNode pParent, const char* szChild,
                      XmlNode pChild);
// The value of szAttribute is none of its allowed words.
void ExplainWrongValue(ConversionContext& ctx, XmlNode pElement,
                       const char* szAttribute);

// The rules that are more than a word list.
void ExplainStaticOutsideMain(ConversionContext& ctx, XmlNode pEntity);
void ExplainSubMeshRange(ConversionContext& ctx, XmlNode pEntry, int iIndex,
                         float fStart, float fEnd);
void ExplainTextureIdLength(ConversionContext& ctx, XmlNode pColorMap,
                            const char* szAttribute, const char* szTex);
void ExplainColorChannel(ConversionContext& ctx, XmlNode pColor, const char* szChannel,
                         int iValue);
void ExplainNegative(ConversionContext& ctx, XmlNode pElement, const char* szAttribute,
                     float fValue);
void ExplainParticleScale(ConversionContext& ctx, XmlNode pScale, float fScaleX,
                          float fScaleY);
// A static tree that could not be built over the scene's static models.
void ExplainTreeFailure(ConversionContext& ctx, XmlNode pScene,
                        const RequirementFailure& failure, const Vec3& vMin, const Vec3& vMax);

} // namespace veltrask
