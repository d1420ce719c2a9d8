/*
 * Checks that a packet means the same in every form of kTextForms, both where it is read and where
 * it is refused. The packets are built as UTF-8 text, EncodeText turns them into one form after
 * another, and XMP::Meta::Parse reads the result. Where whole packets are compared, the nodes of
 * the plain UTF-8 text are the yardstick for the other forms. One test also takes its packet
 * through a WAV file and has ExifTool read what was stored.
 */
#include "Tests/Metadata/MetadataFixtures.h"
#include "XMP/Error.h"
#include "XMP/Toolkit.h"

namespace QLN
{
namespace
{
using namespace Testing;

const XMP::Path kTitle(XMP::Schema::kDublinCore, "title");
const XMP::Path kScene(XMP::Schema::kDynamicMedia, "scene");

/// A packet whose properties lie in one description, with these elements after a scene.
std::string MakePacket(std::string_view inProperties)
{
    // The scene comes first, so a test can look for its text to see that the packet was read,
    // whatever elements follow.
    return MakeMediaPacket("<xmpDM:scene>Hafen \xC4\xBC</xmpDM:scene>" + std::string(inProperties));
}

TEST(XMPPacket, ReadsAlikeInEveryEncodingAndKeepsEveryItemOfAnAlternative)
{
    // "ļ" (U+013C) has the byte of "<" in its wider forms.
    std::string packet = MakeForeignPacket();
    // The 7 is the length of "Harbour". Were the word not in the packet, find would give npos and
    // replace would throw.
    packet.replace(packet.find("Harbour"), 7, "Hafen \xC4\xBC");
    const std::vector<XMP::Node> expected = XMP::Meta::Parse(packet).ListNodes();
    const XMP::Node french{XMP::LookUpNamespaceURI("dc"), "dc:title[2]", "Le titre", 0};
    // Every form is compared with this list, so an item that was lost in all of them alike would
    // go unnoticed without this check.
    ASSERT_THAT(expected, testing::Contains(french));

    for (const TextForm form : kTextForms)
    {
        SCOPED_TRACE(static_cast<int>(form));
        const XMP::Meta meta = XMP::Meta::Parse(EncodeText(packet, form));
        EXPECT_EQ(meta.ListNodes(), expected);
        EXPECT_EQ(meta.GetText(XMP::Path(XMP::Schema::kDynamicMedia, "scene")), "Hafen \xC4\xBC");
        // This relies on the order of TextForm: 0 and 1 are UTF-8, 2 to 4 UTF-16, 5 and 6 UTF-32.
        // A new form must go in beside its kin.
        const char* const name = form <= TextForm::kUTF8WithZeros   ? "UTF-8"
                                 : form <= TextForm::kUTF16WithMark ? "UTF-16"
                                                                    : "UTF-32";
        const std::string declared = "<?xml version=\"1.0\" encoding=\"" + std::string(name) + "\"?>" + packet;
        EXPECT_EQ(XMP::Meta::Parse(EncodeText(declared, form)).ListNodes(), expected);
    }
}

TEST(XMPPacket, AnItemInTheLanguageOfTheGuardsIsKeptLikeAnyOther)
{
    // Declares the prefix dc on the element itself, as MakeMediaPacket only promises xmpDM.
    const auto alternative = [](const char* inProperty, const std::vector<std::pair<std::string, std::string>>& inItems)
    {
        std::string items;
        for (const auto& [language, text] : inItems)
            items += "<rdf:li xml:lang=\"" + language + "\">" + text + "</rdf:li>";
        return "<dc:" + std::string(inProperty) + " xmlns:dc=\"" + XMP::LookUpNamespaceURI("dc") + "\"><rdf:Alt>" +
               items + "</rdf:Alt></dc:" + inProperty + '>';
    };
    const std::string packet =
        MakePacket(alternative("title", {{"x-default", "Der Titel"}, {"X-Guard-Of-Alternatives", "Mine"}}) +
                   alternative("rights", {{"x-default", "Ann"}, {"x-guard-of-alternatives-2", "Mine too"}}));
    const XMP::Path rights(XMP::Schema::kDublinCore, "rights");

    const XMP::Meta meta = XMP::Meta::Parse(packet);
    EXPECT_EQ(meta.GetText(kTitle.Item(2)), "Mine");
    // The packet spells this language with capitals, and the node is expected in lower case.
    EXPECT_TRUE(std::ranges::any_of(
        meta.ListNodes(), [](const XMP::Node& inNode)
        { return inNode.mPath == "dc:title[2]/?xml:lang" && inNode.mValue == "x-guard-of-alternatives"; }));
    EXPECT_EQ(meta.GetText(rights.Item(2)), "Mine too");
    EXPECT_EQ(XMP::Meta::Parse(meta.Serialize()).ListNodes(), meta.ListNodes());

    const TemporaryFolder folder;
    const KRX::String path = MakeFileWithPacket(folder, PacketForm::kWav, packet);
    XMP::Meta edited = XMP::ReadFile(path);
    EXPECT_EQ(edited.ListNodes(), meta.ListNodes());
    edited.SetText(MediaProperty("tapeName"), "Roll");
    XMP::FileUpdate(path).Commit(edited);
    EXPECT_EQ(XMP::ReadFile(path).ListNodes(), edited.ListNodes());
    EXPECT_EQ(RunExifTool("-XMP-dc:Title-x-guard-of-alternatives -XMP-dc:Rights-x-guard-of-alternatives-2", path),
              "Mine\nMine too\n");
}

TEST(XMPPacket, TheBoundsCountTheSameInEveryEncoding)
{
    // For a depth of 2 this gives two opened pairs of rdf:Seq and rdf:li, one inside the other,
    // and then the two closings.
    const auto nested = [](int inDepth)
    {
        return "<xmpDM:tracks>" + Repeat(inDepth, [](int) { return std::string("<rdf:Seq><rdf:li>"); }) +
               Repeat(inDepth, [](int) { return std::string("</rdf:li></rdf:Seq>"); }) + "</xmpDM:tracks>";
    };
    const struct
    {
        std::string mName;
        std::string mPacket;
        bool mIsRead;
    } cases[] = {
        {"2,000 properties", MakePacket(MakeNumberedProperties(2'000)), true},
        {"50 levels", MakePacket(nested(50)), true},
        {"2,100 properties", MakePacket(MakeNumberedProperties(2'100)), false},
        {"300 levels", MakePacket(nested(300)), false},
        {"a tag that never ends", MakePacket("<xmpDM:shotName") + MakeNumberedProperties(2'100), false},
        {"a declaration of entities",
         "<!DOCTYPE x:xmpmeta [<!ENTITY a \"aaaaaaaa\">]>" + MakePacket("<xmpDM:shotName>&a;</xmpDM:shotName>"), false},
    };
    for (const auto& [name, packet, isRead] : cases)
    {
        for (const TextForm form : kTextForms)
        {
            SCOPED_TRACE(name + ", form " + std::to_string(static_cast<int>(form)));
            const std::string text = EncodeText(packet, form);
            // Without EXPECT_NO_THROW an exception would end the test here, and the remaining
            // forms and cases would not run.
            if (isRead)
                EXPECT_NO_THROW(EXPECT_EQ(XMP::Meta::Parse(text).GetText(kScene), "Hafen \xC4\xBC"));
            else
                EXPECT_THROW(XMP::Meta::Parse(text), XMP::Error);
        }
    }
}
} // namespace
} // namespace QLN
