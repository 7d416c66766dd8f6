// The payload decoders: one function per chunk kind, each reading the records of the
// current chunk in the order the writers put them there.
//
// Blocks that are written only when their element was present carry no marker. They are
// told apart the way the layouts allow:
//   - a light's colour and attenuations by the bytes left after the common block: every
//     combination of the optional blocks of one light kind has a size of its own;
//   - a fog's colour by its first value: a colour channel is below 256 (00 00 00 xx),
//     while the next record starts with a padded name, whose first word never is: an
//     empty name is 00 30 30 30, and any other name has a non-zero first byte.
#include "decodeinternal.h"

#include <cstdio>
#include <cstring>

namespace veltrask
{

namespace
{
// Turns the payload of one chunk into a tree of DumpField entries and, for the head, an entity or
// a tree header, also fills a summary struct passed in by the caller. The Decode functions are the
// entry points: they append to chunk.lsFields and build nested groups through the Read helpers.
// All share one FieldReader that moves on with each read, so the order of the calls is the layout
// of the data. An odd value that leaves the layout clear gets r.Note and reading goes on; one that
// hides where the next field starts gets r.Fail, which r.Ok() then reports.
const FormatNames<2> aBoolNames = {{{0, "false", "false"}, {1, "true", "true"}}};
const FormatNames<2> aDynamicNames = {{{0, "static", "static"}, {1, "dynamic", "dynamic"}}};
const FormatNames<2> aLinkNames = {{{0, "none", "none"}, {1, "linked", "linked"}}};
const FormatNames<2> aPresentNames = {{{0, "absent", "absent"}, {1, "present", "present"}}};

std::string Hex32(uint32_t uiValue)
{
    // "0x", eight digits and the closing zero take 11 characters, so 16 hold any 32-bit value.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08x", uiValue);
    return buffer;
}

// Counts from 0: the first camera record is "camera[0]".
std::string Indexed(const char* szName, size_t uiIndex)
{
    return std::string(szName) + "[" + std::to_string(uiIndex) + "]";
}

// A list is a group with another kind. Its children are told apart by position, so the callers
// here give them an empty name or none.
DumpField MakeList(const std::string& szName, uint64_t uiOffset)
{
    DumpField list = MakeGroup(szName, uiOffset);
    list.eKind = DumpField::Kind::List;
    return list;
}

// A code whose unknown values leave the rest of the record unreadable.
bool ReadKnownCode(FieldReader& r, std::vector<DumpField>& lsOut, const char* szName,
                   const CodeName* pNames, size_t uiNames, uint32_t& uiValue)
{
    if (!r.Code(lsOut, szName, pNames, uiNames, &uiValue, true))
        return false;
    // The value is looked up again because Code also accepts values that are not in the table.
    if (CodeNameOf(pNames, uiNames, uiValue))
        return true;
    // The field is already in lsOut at this point, so the dump still shows the unknown value
    // beside the problem.
    r.Fail("'" + std::string(szName) + "' " + std::to_string(uiValue) +
           " is not a known value; the rest of the chunk cannot be read");
    return false;
}
// Takes the table size from the type, so the count passed on cannot disagree with the table.
template <size_t n>
bool ReadKnownCode(FieldReader& r, std::vector<DumpField>& lsOut, const char* szName,
                   const FormatNames<n>& names, uint32_t& uiValue)
{
    return ReadKnownCode(r, lsOut, szName, names.aNames, n, uiValue);
}

// Shows one word as hexadecimal with the titles of its set bits. Undefined bits get a note, not a
// failure, since the word has the same size whatever it holds. If the table knew just 0x1 and 0x2,
// a word of 0x5 would show the first title and be noted for 0x00000004.
void ReadRenderFlags(FieldReader& r, std::vector<DumpField>& lsOut)
{
    // Taken before the read, which moves the reader past the word; the note below must point at
    // its start.
    uint64_t uiOffset = r.Offset();
    uint32_t uiFlags = 0;
    if (!r.UInt(lsOut, "render flags", &uiFlags))
        return;
    // The reference is good only while nothing else is appended to lsOut.
    DumpField& field = lsOut.back();
    field.eKind = DumpField::Kind::Code;
    field.bHexCode = true;
    for (const CodeName& flag : aRenderFlagNames)
        if (uiFlags & flag.uiCode)
            field.szText += (field.szText.empty() ? "" : ", ") + std::string(flag.szTitle);
    if (field.szText.empty())
        field.szText = "none";
    // The union of all table entries; what remains of the word outside it has no title to show.
    uint32_t uiKnown = 0;
    for (const CodeName& flag : aRenderFlagNames)
        uiKnown |= flag.uiCode;
    if (uiFlags & ~uiKnown)
        r.Note(uiOffset, "render flags " + Hex32(uiFlags) + " set the undefined bits " +
                             Hex32(uiFlags & ~uiKnown));
}

// r, g, b, a: each must be a channel value below 256.
void ReadColour(FieldReader& r, std::vector<DumpField>& lsOut)
{
    // The four channels take 4 bytes each. Asking for all 16 first keeps a list of fewer than four
    // channels out of the dump when the chunk ends early.
    if (!r.Need(16, "colour"))
        return;
    DumpField colour = MakeList("colour", r.Offset());
    for (int i = 0; i < 4; ++i)
    {
        uint64_t uiOffset = r.Offset();
        uint32_t uiChannel = 0;
        r.UInt(colour.lsChildren, nullptr, &uiChannel);
        // The value stays in the list as stored. For a fog the first channel was already seen to
        // be below 256, so there just the other three can be noted; for a light all four can.
        if (uiChannel > 255)
            r.Note(uiOffset, "colour channel " + std::to_string(uiChannel) + " is above 255");
    }
    lsOut.push_back(std::move(colour));
}

// A four-character name code, most significant byte first; trailing zero bytes are fill.
std::string NameFromCode(uint32_t uiCode)
{
    std::string szName;
    // Works on the value, not on memory, so the byte order of the machine does not matter:
    // 0x41420000 gives 'A', 'B' and two zero bytes.
    for (int iShift = 24; iShift >= 0; iShift -= 8)
        szName += char((uiCode >> iShift) & 0xFF);
    // Strips from the end only, which leaves "AB" in that example. A zero byte between letters
    // stays in the name, and a code of 0 gives an empty name.
    while (!szName.empty() && szName.back() == '\0')
        szName.pop_back();
    return szName;
}

// For flags on which no later field depends. A flag of 2 is noted and reading goes on, where
// ReadKnownCode would stop.
void CheckFlag(FieldReader& r, const DumpField& field, const char* szName)
{
    if (field.uiBits > 1)
        r.Note(field.uiOffset, "'" + std::string(szName) + "' " + std::to_string(field.uiBits) +
                                   " is neither 0 nor 1");
}

// The type decides the layout: none ends after the type word, the others go on with two names and
// a three-value offset, and a bone has a sub name between the names and the offset. An unknown
// type therefore fails.
void ReadBinding(FieldReader& r, std::vector<DumpField>& lsOut, const char* szName)
{
    DumpField binding = MakeGroup(szName, r.Offset());
    uint32_t uiType = 0;
    if (ReadKnownCode(r, binding.lsChildren, "type", aBindTypeNames, uiType) &&
        uiType != bindTypeNone)
    {
        r.String(binding.lsChildren, "scene name");
        r.String(binding.lsChildren, "object name");
        if (uiType == bindTypeBone)
            r.String(binding.lsChildren, "sub name");
        r.Floats(binding.lsChildren, "offset", 3);
    }
    // Added after a failure too, so that the dump keeps the fields read before it.
    lsOut.push_back(std::move(binding));
}

void ReadCamera(FieldReader& r, DumpField& camera)
{
    std::vector<DumpField>& f = camera.lsChildren;
    r.String(f, "name");
    uint32_t uiType = 0;
    // The number of floats that follow depends on the type, so nothing behind an unknown type can
    // be placed.
    if (!ReadKnownCode(r, f, "type", aCameraTypeNames, uiType))
        return;
    // Two floats follow for this type and four for any other type in the table; a new type with
    // another layout needs a branch of its own here.
    if (uiType == perspCam)
    {
        r.Float(f, "fov");
        r.Float(f, "ratio");
    }
    else
    {
        for (const char* szName : {"top", "bottom", "left", "right"})
            r.Float(f, szName);
    }
    r.Float(f, "near");
    r.Float(f, "far");
    r.Matrix(f, "matrix");
    ReadBinding(r, f, "position binding");
    ReadBinding(r, f, "target binding");
    ReadBinding(r, f, "up binding");
}

void ReadFog(FieldReader& r, DumpField& fog)
{
    std::vector<DumpField>& f = fog.lsChildren;
    r.String(f, "name");
    r.Int(f, "activation index");
    // No later field depends on the fog type, so an unknown one does not end the record.
    r.Code(f, "type", aFogTypeNames);
    r.Float(f, "near");
    r.Float(f, "far");
    if (r.Code(f, "range adjustment", aBoolNames, nullptr, true))
        CheckFlag(r, f.back(), "range adjustment");
    // Peek looks at the next word without using it up, as it may belong to the next fog. The test
    // for 4 bytes comes first because the last fog may end the chunk. An empty next name reads as
    // 0x00303030, or 3158064, far above 255.
    if (r.Ok() && r.Left() >= 4 && r.Peek() < 256)
        ReadColour(r, f);
}

// Runs one record reader per record until the chunk is used up or a record fails.
template <typename ReadRecord>
int64_t ReadRecords(FieldReader& r, DumpChunk& chunk, const char* szRecord, bool& bComplete,
                    ReadRecord readRecord)
{
    // Serves as the index of the next record and as the count of whole ones; the two agree because
    // the loop ends at the first failure. readRecord must use up bytes or fail, or the loop would
    // not end.
    int64_t iRecords = 0;
    while (r.Ok() && r.Left() > 0)
    {
        std::string szName = Indexed(szRecord, size_t(iRecords));
        // Problems reported from here on belong to this record, until the name is set again.
        r.SetRecord(szName);
        DumpField record = MakeGroup(szName, r.Offset());
        readRecord(r, record);
        // A failed record is kept in the dump but not counted: if the third one fails, there are
        // three fields, the result is 2 and bComplete is false.
        chunk.lsFields.push_back(std::move(record));
        if (r.Ok())
            ++iRecords;
    }
    // Clears the name so that a later problem is not put down to the last record.
    r.SetRecord("");
    // An empty chunk is complete too, with 0 records.
    bComplete = r.Ok();
    return iRecords;
}

// The level word after the model file and after every level of detail.
void ReadLevelWord(FieldReader& r, std::vector<DumpField>& f)
{
    uint64_t uiWordOffset = r.Offset();
    uint32_t uiWord = 0;
    // A wrong word gets just a note, because the fields after it keep their places.
    if (r.UInt(f, "level word", &uiWord) && uiWord != uiLodLevelWord)
        r.Note(uiWordOffset, "level word " + std::to_string(uiWord) + " is not " +
                                 std::to_string(uiLodLevelWord));
}

// The level count, then (for two or more levels) one or two more levels of detail.
void ReadLevels(FieldReader& r, std::vector<DumpField>& f)
{
    // Stays 0 when the read fails, which ends the function below just as a count of 0 or 1 does.
    int32_t iLevelCount = 0;
    r.Int(f, "level count", &iLevelCount);
    if (iLevelCount < 2)
        return;
    DumpField levels = MakeList("levels", r.Offset());
    // The first level is the model file that ReadModel has already read. A count of 2 thus reads
    // one more level, and 3 or above reads two: a count of 5 also stops at two.
    for (int i = 0; i < (iLevelCount >= 3 ? 2 : 1) && r.Ok(); ++i)
    {
        DumpField level = MakeGroup("", r.Offset());
        r.Float(level.lsChildren, "distance");
        r.String(level.lsChildren, "file");
        ReadLevelWord(r, level.lsChildren);
        levels.lsChildren.push_back(std::move(level));
    }
    f.push_back(std::move(levels));
}

void ReadSubMeshes(FieldReader& r, std::vector<DumpField>& f)
{
    uint32_t uiSubMeshCount = 0;
    // Each range takes 8 bytes, two floats. The count is checked against the bytes left before the
    // loop, since a damaged one could ask for billions of ranges.
    if (!r.UInt(f, "submesh count", &uiSubMeshCount) || uiSubMeshCount == 0 ||
        !r.CountFits(uiSubMeshCount, 8, "submesh count"))
        return;
    DumpField ranges = MakeList("submesh ranges", r.Offset());
    for (uint32_t i = 0; i < uiSubMeshCount; ++i)
        r.Floats(ranges.lsChildren, "", 2);
    // The ranges are to stand by position alone, so any name they got from Floats is dropped.
    for (DumpField& range : ranges.lsChildren)
        range.szName.clear();
    f.push_back(std::move(ranges));
}

// The colour map count and the text of all maps, each an old and a new four-character code.
void ReadColourMaps(FieldReader& r, std::vector<DumpField>& f)
{
    uint32_t uiColourMaps = 0;
    r.UInt(f, "colour map count", &uiColourMaps);
    std::string szColourMaps;
    uint64_t uiMapOffset = r.Offset();
    if (!r.String(f, "colour map text", &szColourMaps))
        return;
    // Both sides are widened to 64 bits before multiplying. In 32 bits a count of 0x20000000 times
    // 8 would wrap to 0 and match an empty text.
    if (uint64_t(szColourMaps.size()) != uint64_t(uiColourMaps) * 8)
    {
        // The text has been read whole, so the next field is still in its place and a note is
        // enough; the text is just not split into maps.
        r.Note(uiMapOffset, "colour map text of " + std::to_string(szColourMaps.size()) +
                                " characters, but " + std::to_string(uiColourMaps) +
                                " colour maps take " + std::to_string(uint64_t(uiColourMaps) * 8));
        return;
    }
    if (uiColourMaps == 0)
        return;
    DumpField maps = MakeList("colour maps", uiMapOffset);
    for (uint32_t i = 0; i < uiColourMaps; ++i)
    {
        // Each map takes 8 characters: map 2 starts at character 16, with its old code in 16 to 19
        // and its new one in 20 to 23. The size check above keeps every substr inside the text.
        DumpField map = MakeGroup("", uiMapOffset + 8 * uint64_t(i));
        DumpField oldTex = MakeGroup("old", map.uiOffset);
        // These fields are cut from text already read, so they are built by hand instead of coming
        // from the reader.
        oldTex.eKind = DumpField::Kind::String;
        oldTex.szText = szColourMaps.substr(8 * size_t(i), 4);
        DumpField newTex = MakeGroup("new", map.uiOffset + 4);
        newTex.eKind = DumpField::Kind::String;
        newTex.szText = szColourMaps.substr(8 * size_t(i) + 4, 4);
        map.lsChildren.push_back(std::move(oldTex));
        map.lsChildren.push_back(std::move(newTex));
        maps.lsChildren.push_back(std::move(map));
    }
    f.push_back(std::move(maps));
}

// The ambient light flag and name, the light counts and the custom light names.
void ReadModelLights(FieldReader& r, std::vector<DumpField>& f)
{
    int32_t iAmbient = 0;
    uint64_t uiAmbientOffset = r.Offset();
    if (r.Int(f, "ambient light", &iAmbient))
    {
        // Read as a number, then turned into a code, so that the dump can show a word beside the
        // value.
        f.back().eKind = DumpField::Kind::Code;
        f.back().szText = iAmbient == 0 ? "none" : iAmbient == 1 ? "named" : "unknown";
        // The name is stored only for 1. For any value but 0 and 1 it is unknown whether a name
        // follows, hence the failure below.
        if (iAmbient == 1)
            r.String(f, "ambient light name");
        else if (iAmbient != 0)
        {
            // The note points at the value itself; the failure is what stops the reading.
            r.Note(uiAmbientOffset,
                   "'ambient light' " + std::to_string(iAmbient) + " is neither 0 nor 1");
            r.Fail("the rest of the model block cannot be read");
        }
    }
    r.Int(f, "custom light count");
    r.Int(f, "dynamic light count");
    int32_t iCustomLights = 0;
    // This number, not the custom light count read above, sets the length of the list.
    if (!r.Int(f, "custom light entries", &iCustomLights))
        return;
    // Must come before the cast to unsigned, which would turn -1 into 4294967295.
    if (iCustomLights < 0)
        r.Fail("'custom light entries' " + std::to_string(iCustomLights) + " is negative");
    else if (iCustomLights > 0 && r.CountFits(uint32_t(iCustomLights), 4, "custom light entries"))
    {
        DumpField names = MakeList("custom lights", r.Offset());
        for (int32_t i = 0; i < iCustomLights && r.Ok(); ++i)
            r.String(names.lsChildren, "");
        f.push_back(std::move(names));
    }
}

void ReadBoneModifiers(FieldReader& r, std::vector<DumpField>& f)
{
    int32_t iBoneModifiers = 0;
    if (!r.Int(f, "bone modifier count", &iBoneModifiers))
        return;
    // A negative count is refused before the cast, as in ReadModelLights. The 8 is the least an
    // entry takes: a name of one word and the modifier word.
    if (iBoneModifiers < 0)
        r.Fail("'bone modifier count' " + std::to_string(iBoneModifiers) + " is negative");
    else if (iBoneModifiers > 0 && r.CountFits(uint32_t(iBoneModifiers), 8, "bone modifier count"))
    {
        DumpField modifiers = MakeList("bone modifiers", r.Offset());
        for (int32_t i = 0; i < iBoneModifiers && r.Ok(); ++i)
        {
            DumpField modifier = MakeGroup("", r.Offset());
            r.String(modifier.lsChildren, "bone");
            // An unknown modifier does not end the list, since the next entry starts behind this
            // word all the same.
            r.Code(modifier.lsChildren, "modifier", aBoneModifierNames);
            modifiers.lsChildren.push_back(std::move(modifier));
        }
        f.push_back(std::move(modifiers));
    }
}

// The order of the calls is the stored order and must not change. There is no early return: the
// helpers check for themselves before they loop or branch on a value.
void ReadModel(FieldReader& r, std::vector<DumpField>& f)
{
    r.String(f, "model file");
    ReadLevelWord(r, f);
    ReadLevels(r, f);
    ReadSubMeshes(r, f);
    r.String(f, "animation file");
    r.Float(f, "animation speed");
    r.Float(f, "animation offset");
    ReadColourMaps(r, f);
    r.String(f, "light map");
    ReadModelLights(r, f);
    ReadBoneModifiers(r, f);
    r.Int(f, "fog index");
}

void ReadLight(FieldReader& r, uint32_t uiType, std::vector<DumpField>& f)
{
    // Colour 16 bytes, range and disposable 8, distance attenuation 12, angle attenuation
    // 8: every combination a kind allows has a size of its own.
    bool bRangeBlocks = uiType == entityTypePointLight || uiType == entityTypeSpotLight;
    int iMaxDistance = bRangeBlocks ? 1 : 0;
    int iMaxAngle = uiType == entityTypeSpotLight ? 1 : 0;
    // The sizes can be matched because the light block is the last thing in the payload, so all
    // bytes left belong to it.
    uint32_t uiLeft = r.Left();
    int iColour = -1, iDistance = -1, iAngle = -1;
    // Tries each combination the kind allows. A spot light with 28 bytes left matches 8 + 12 + 8:
    // both attenuations and no colour. A point light with 36 matches 16 + 8 + 12: a colour and a
    // distance attenuation.
    for (int c = 0; c <= 1; ++c)
        for (int d = 0; d <= iMaxDistance; ++d)
            for (int a = 0; a <= iMaxAngle; ++a)
                if (uint32_t(16 * c + (bRangeBlocks ? 8 : 0) + 12 * d + 8 * a) == uiLeft)
                {
                    iColour = c;
                    iDistance = d;
                    iAngle = a;
                }
    // Still -1 when nothing matched, such as 16 bytes left for a point light, whose sizes are 8,
    // 20, 24 and 36.
    if (iColour < 0)
    {
        r.Fail(std::to_string(uiLeft) + " bytes after the common block fit no layout of a " +
               CodeNameOf(aEntityTypeNames, uiType));
        return;
    }
    if (iColour)
        ReadColour(r, f);
    // The other two kinds hold at most a colour, so they end here.
    if (!bRangeBlocks)
        return;
    r.Float(f, "range squared");
    if (r.Code(f, "disposable", aBoolNames, nullptr, true))
        CheckFlag(r, f.back(), "disposable");
    if (iDistance)
    {
        DumpField attenuation = MakeGroup("distance attenuation", r.Offset());
        r.Code(attenuation.lsChildren, "function", aDistanceAttenuationNames);
        r.Float(attenuation.lsChildren, "distance");
        r.Float(attenuation.lsChildren, "brightness");
        f.push_back(std::move(attenuation));
    }
    if (iAngle)
    {
        DumpField attenuation = MakeGroup("angle attenuation", r.Offset());
        r.Code(attenuation.lsChildren, "function", aAngleAttenuationNames);
        r.Float(attenuation.lsChildren, "cut-off");
        f.push_back(std::move(attenuation));
    }
}

// No field here changes the layout, so odd flags are noted and the particle scale behind them is
// still read.
void ReadEffect(FieldReader& r, std::vector<DumpField>& f)
{
    r.String(f, "archive file");
    r.String(f, "texture file");
    r.String(f, "effect name");
    r.Float(f, "length");
    if (r.Code(f, "paused", aBoolNames, nullptr, true))
        CheckFlag(r, f.back(), "paused");
    if (r.Code(f, "looped", aBoolNames, nullptr, true))
        CheckFlag(r, f.back(), "looped");
    r.Floats(f, "particle scale", 2);
}
} // namespace

void DecodeHead(FieldReader& r, DumpChunk& chunk, DumpScene& scene)
{
    std::vector<DumpField>& f = chunk.lsFields;
    // Set before the first read, so a head cut short still counts as present.
    scene.bHasHead = true;
    scene.uiHeadOffset = chunk.uiOffset;
    scene.szHeadPath = chunk.szPath;
    float fVersion = 0;
    uint64_t uiOffset = r.Offset();
    if (r.Float(f, "version", &fVersion))
    {
        scene.bHasVersion = true;
        // The stored bits are compared, not the float, so a version that differs in its last bit
        // is told apart as well.
        scene.uiVersionBits = f.back().uiBits;
        if (scene.uiVersionBits != FormatVersionBits())
            r.Note(uiOffset,
                   "version " + FormatFloat(fVersion) + " is not " + FormatFloat(fFormatVersion));
    }
    r.String(f, "scene name", &scene.szName);
    uint32_t uiType = 0;
    // The type is kept even when the table does not know it; if it cannot be read, iChunkType is
    // left alone.
    if (r.Code(f, "chunk type", aSceneChunkTypeNames, &uiType))
        scene.iChunkType = int32_t(uiType);
    const char* const* aszCounts = aszHeadCountNames;
    for (int i = 0; i < headCountTotal; ++i)
    {
        // Stored before the read, so the offset is set for the count that fails, too.
        scene.auiCountOffsets[i] = r.Offset();
        if (!r.Int(f, aszCounts[i], &scene.aiCounts[i]))
            break;
        // The entries of aiCounts below this number came from the file. If the fourth read fails
        // it stays at 3; a negative count is noted but still counts as read.
        scene.iHeadCountsRead = i + 1;
        if (scene.aiCounts[i] < 0)
            r.Note(scene.auiCountOffsets[i], "'" + std::string(aszCounts[i]) + "' " +
                                                 std::to_string(scene.aiCounts[i]) +
                                                 " is negative");
    }
}

// Returns the number of cameras read whole; bComplete tells whether the chunk was used up without
// a failure.
int64_t DecodeCameras(FieldReader& r, DumpChunk& chunk, bool& bComplete)
{
    return ReadRecords(r, chunk, "camera", bComplete, ReadCamera);
}

int64_t DecodeFogs(FieldReader& r, DumpChunk& chunk, bool& bComplete)
{
    return ReadRecords(r, chunk, "fog", bComplete, ReadFog);
}

int64_t DecodeSplines(FieldReader& r, DumpChunk& chunk, bool& bComplete)
{
    return ReadRecords(r, chunk, "spline", bComplete,
                       [](FieldReader& reader, DumpField& spline)
                       {
                           uint32_t uiCode = 0;
                           // The name is a single code word here, not a padded string as in the
                           // other records, so it is read as a number and then shown as text.
                           if (reader.UInt(spline.lsChildren, "name", &uiCode))
                           {
                               DumpField& name = spline.lsChildren.back();
                               name.eKind = DumpField::Kind::String;
                               name.szText = NameFromCode(uiCode);
                           }
                           reader.String(spline.lsChildren, "file");
                       });
}

int64_t DecodeNullObjects(FieldReader& r, DumpChunk& chunk, bool& bComplete)
{
    return ReadRecords(r, chunk, "null object", bComplete,
                       [](FieldReader& reader, DumpField& object)
                       {
                           reader.String(object.lsChildren, "name");
                           reader.Floats(object.lsChildren, "scaling", 3);
                           reader.Matrix(object.lsChildren, "matrix");
                       });
}

// Reads the type, the dynamic flag, the common block and then the block of that type. It does not
// set entity.szPath; the caller does.
void DecodeEntity(FieldReader& r, DumpChunk& chunk, DumpEntity& entity)
{
    std::vector<DumpField>& f = chunk.lsFields;
    entity.uiOffset = chunk.uiOffset;
    // An unknown type does not stop here, because the common block is read the same way for all
    // types; it matters first at the switch.
    r.Code(f, "entity type", aEntityTypeNames, &entity.uiType);
    if (r.Code(f, "dynamic flag", aDynamicNames, &entity.uiDynamic, true))
        CheckFlag(r, f.back(), "dynamic flag");

    DumpField common = MakeGroup("common", r.Offset());
    std::vector<DumpField>& c = common.lsChildren;
    r.String(c, "name", &entity.szName);
    r.Floats(c, "scaling", 3);
    r.Matrix(c, "matrix");
    DumpField box = MakeGroup("custom box", r.Offset());
    r.Floats(box.lsChildren, "min", 3, entity.afBoxMin);
    r.Floats(box.lsChildren, "max", 3, entity.afBoxMax);
    // Tells whether everything up to and including the box was read; afBoxMin and afBoxMax are to
    // be used only then.
    entity.bHasBox = r.Ok();
    c.push_back(std::move(box));
    r.UInt(c, "visibility");
    ReadRenderFlags(r, c);
    uint32_t uiLink = 0;
    // The three names are there only when the link is 1. An unknown value fails, as it leaves open
    // whether they follow.
    if (ReadKnownCode(r, c, "object link", aLinkNames, uiLink) && uiLink == 1)
    {
        r.String(c, "link scene name");
        r.String(c, "link object name");
        r.String(c, "link sub name");
    }
    // Added before the check for a failure, so that a block read in part still shows up.
    f.push_back(std::move(common));
    if (!r.Ok())
        return;

    switch (entity.uiType)
    {
    case entityTypeModel:
    {
        DumpField model = MakeGroup("model", r.Offset());
        ReadModel(r, model.lsChildren);
        f.push_back(std::move(model));
        break;
    }
    case entityTypeAmbLight:
    case entityTypeDirLight:
    case entityTypePointLight:
    case entityTypeSpotLight:
    {
        DumpField light = MakeGroup("light", r.Offset());
        ReadLight(r, entity.uiType, light.lsChildren);
        f.push_back(std::move(light));
        break;
    }
    case entityTypeEffect:
    {
        DumpField effect = MakeGroup("effect", r.Offset());
        ReadEffect(r, effect.lsChildren);
        f.push_back(std::move(effect));
        break;
    }
    default:
        // A type without a block of its own passes if nothing is left; bytes that no reader here
        // knows are a failure.
        if (r.Left() > 0)
            r.Fail("the block of entity type " + std::to_string(entity.uiType) + " cannot be read");
        break;
    }
}

void DecodeDefaults(FieldReader& r, DumpChunk& chunk)
{
    std::vector<DumpField>& f = chunk.lsFields;
    uint32_t uiCamera = 0, uiFog = 0;
    // 1 is followed by a name and 0 by nothing, so any other value leaves the place of the fog
    // code unknown.
    if (ReadKnownCode(r, f, "default camera", aPresentNames, uiCamera) && uiCamera == 1)
        r.String(f, "default camera name");
    if (ReadKnownCode(r, f, "default fog", aPresentNames, uiFog) && uiFog == 1)
        r.String(f, "default fog name");
}

void DecodeTreeHeader(FieldReader& r, DumpChunk& chunk, DumpTree& tree)
{
    std::vector<DumpField>& f = chunk.lsFields;
    tree.szPath = chunk.szPath;
    tree.uiOffset = chunk.uiOffset;
    // The maximum comes first here, unlike the custom box of an entity, which starts with its
    // minimum.
    r.Floats(f, "box max", 3, tree.afBoxMax);
    r.Floats(f, "box min", 3, tree.afBoxMin);
    r.UInt(f, "inner-node count", &tree.uiNodeCount);
    r.UInt(f, "leaf count", &tree.uiLeafCount);
    r.UInt(f, "index count", &tree.uiIndexCount);
    // Kept so that a later check of the table size can point at its word.
    tree.uiTableSizeOffset = r.Offset();
    r.UInt(f, "table size", &tree.uiTableSize);
    // Taken after the last read, so true means that the box and all the counts came from the file.
    tree.bHeaderComplete = r.Ok();
}

} // namespace veltrask
