/*
 * Checks reading, editing and writing of XMP metadata through Meta, Document and DateTime. Many of
 * the tests build or parse a tree, change it and parse what Serialize gives, so that a loss on
 * either way shows. Two deal with language alternatives of two items, which the toolkit by itself
 * would alter. The first test calls Initialize and Terminate and goes on using its trees
 * afterwards.
 */
#include "KRXFoundation/Exception.h"
#include "Tests/Support/TimeZone.h"
#include "XMP/Document.h"
#include "XMP/Error.h"
#include "XMP/Toolkit.h"

#include <gtest/gtest.h>

#include <iostream>

namespace XMP
{
namespace
{
const Path kTape(Schema::kDynamicMedia, "tapeName");
const Path kHistory(Schema::kMediaManagement, "History");

TEST(XMPMeta, CopiesShareATreeThatOutlivesTheToolkit)
{
    ASSERT_TRUE(Initialize("Test"));
    const Meta meta = Meta::Create();
    Meta copy = meta;
    Terminate();

    copy.SetText(kTape, "Röll 1");
    // The text was set through the copy and is read from what the original serializes, so both
    // must hold one tree. Parsing also has to work after Terminate.
    EXPECT_EQ(Meta::Parse(meta.Serialize()).GetText(kTape), "Röll 1");
    // A default Meta holds no tree, unlike one from Create, so the question throws instead of
    // answering false.
    EXPECT_THROW(Meta().Has(kTape), KRX::NullInterfaceException);
}

TEST(XMPMeta, AValueOfAnotherKindIsAbsent)
{
    Meta meta = Meta::Create();
    meta.SetText(kTape, "12 reels");
    // A number at the start isn't enough: the whole text would have to be one.
    EXPECT_FALSE(meta.GetInteger(kTape) || meta.GetReal(kTape) || meta.GetBool(kTape));
    EXPECT_FALSE(meta.GetText(kTape.Field("timeValue")) || meta.GetDefaultText(kTape));
    EXPECT_EQ(meta.CountItems(kTape), 0);

    meta.SetReal(kTape, 30'000.0 / 1001);
    // The quotient is 29.97002997..., which six decimals round to 29.970030.
    EXPECT_EQ(meta.GetText(kTape), "29.970030");
    meta.SetText(kTape, "True");
    EXPECT_EQ(meta.GetBool(kTape), true);
}

TEST(XMPMeta, AMalformedPacketThrowsAndOnlyTheToolkitIsSilenced)
{
    std::vector<std::uint8_t> packet = Meta::Create().Serialize();
    // Cuts the packet off before its closing tags.
    packet.resize(150);

    testing::internal::CaptureStderr();
    EXPECT_THROW(Meta::Parse(packet), Error);
    // Just this line may be captured. The toolkit's own message about the packet must be missing,
    // and the stream must work again once Parse has thrown.
    std::cerr << "the host's own " << 1 << std::endl;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "the host's own 1\n");
}

TEST(XMPMeta, NestingThatWouldOverwhelmTheToolkitIsRefused)
{
    // Puts the nested lists in place of the text "here" in a serialized packet, so that everything
    // around them stays valid. Each level adds two elements, and the decoy stands before the inner
    // one.
    const auto nest = [](int inDepth, const std::string& inDecoy)
    {
        Meta meta = Meta::Create();
        meta.SetText(kTape, "here");
        const std::vector<std::uint8_t> flat = meta.Serialize();

        std::string starts;
        std::string ends;
        for (int level = 0; level < inDepth; ++level)
        {
            starts += "<rdf:Seq>" + inDecoy + "<rdf:li>";
            ends += "</rdf:li></rdf:Seq>";
        }
        std::string text(flat.begin(), flat.end());
        text.replace(text.find("here"), 4, starts + ends);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };

    // Depth 50 must pass although the comment at each level holds six opening tags. Counting those
    // would add 300 levels that don't exist, and the '>' inside the attribute value doesn't end
    // the tag.
    EXPECT_TRUE(Meta::Parse(nest(50, "<!-- <a><a><a><a><a><a> --><rdf:li xml:lang='a>b'/>")).Has(kTape));
    EXPECT_THROW(Meta::Parse(nest(500, "")), Error);
    // The two closing tags in each comment would cancel the two real openings of their level for a
    // count that reads comments, and the depth of 500 would go unnoticed.
    EXPECT_THROW(Meta::Parse(nest(500, "<!-- </a></a> -->")), Error);
}

TEST(XMPMeta, EveryItemOfALanguageAlternativeSurvivesParsingSerializingAndEditing)
{
    // Of two items the toolkit would make the second a copy of "x-default", however the RDF is written.
    const std::string start = "<x:xmpmeta xmlns:x='" + LookUpNamespaceURI("x") + "'>";
    const std::string rdf = LookUpNamespaceURI("rdf");
    const std::string dc = LookUpNamespaceURI("dc");
    // Both packets say the same. The second has other prefixes, blanks between and within tags,
    // the default item first, and a comment that looks like an opening tag.
    const std::string packets[] = {
        start + "<rdf:RDF xmlns:rdf='" + rdf + "'><rdf:Description rdf:about='' xmlns:dc='" + dc +
            "'><dc:title><rdf:Alt><rdf:li xml:lang='fr'>Le titre</rdf:li><rdf:li xml:lang='x-default'>Der "
            "Titel</rdf:li>"
            "</rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>",
        start + "<r:RDF xmlns:r='" + rdf + "'><r:Description r:about='' xmlns:d='" + dc +
            "'><d:title>\n <r:Alt >\n  <r:li xml:lang='x-default'>Der Titel</r:li>\n  <r:li xml:lang='fr'>Le "
            "titre</r:li>"
            "\n <!-- <r:Alt> --></r:Alt></d:title></r:Description></r:RDF></x:xmpmeta>",
    };
    const Path title(Schema::kDublinCore, "title");
    for (const std::string& text : packets)
    {
        const Meta meta = Meta::Parse({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        // The default item comes first in both cases, though the first packet lists the French one
        // before it.
        EXPECT_EQ(meta.GetText(title.Item(1)).value_or("") + ", " + meta.GetText(title.Item(2)).value_or(""),
                  "Der Titel, Le titre")
            << text;
        EXPECT_EQ(meta.CountItems(title), 2);

        Meta edited = Meta::Parse(meta.Serialize());
        EXPECT_EQ(edited.ListNodes(), meta.ListNodes());
        edited.SetDefaultText(title, "Neuer Titel");
        const std::vector<std::uint8_t> packet = edited.Serialize();
        EXPECT_EQ(std::string(packet.begin(), packet.end()).find("x-guard"), std::string::npos);
        // Setting the default text may change only the default item, so the French one is still
        // the second.
        EXPECT_EQ(Meta::Parse(packet).GetText(title.Item(2)), "Le titre");
        EXPECT_EQ(Meta::Parse(packet).GetDefaultText(title), "Neuer Titel");
    }
}

TEST(XMPMeta, AnAlternativeThatAnEditLeavesWithTwoItemsKeepsBothWhenSerialized)
{
    const Path title(Schema::kDublinCore, "title");
    const auto parse = [](const std::vector<std::pair<const char*, const char*>>& inItems)
    {
        std::string items;
        for (const auto& [language, text] : inItems)
            items += std::string("<rdf:li xml:lang='") + language + "'>" + text + "</rdf:li>";
        return Meta::Parse("<x:xmpmeta xmlns:x='" + LookUpNamespaceURI("x") + "'><rdf:RDF xmlns:rdf='" +
                           LookUpNamespaceURI("rdf") + "'><rdf:Description rdf:about='' xmlns:dc='" +
                           LookUpNamespaceURI("dc") + "'><dc:title><rdf:Alt>" + items +
                           "</rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>");
    };
    // Searches all items, counted from 1, because the position of the French one isn't what
    // matters here.
    const auto french = [&](const Meta& inMeta)
    {
        for (std::int32_t item = 1; item <= inMeta.CountItems(title); ++item)
        {
            if (inMeta.GetText(title.Item(item)) == "Le titre")
                return true;
        }
        return false;
    };

    // Three edits that end with two items: adding a default to a single item, deleting one of
    // three, and copying a property into an empty tree.
    Meta defaulted = parse({{"fr", "Le titre"}});
    defaulted.SetDefaultText(title, "Der Titel");
    Meta cut = parse({{"x-default", "Der Titel"}, {"fr", "Le titre"}, {"it", "Il titolo"}});
    cut.Delete(title.Item(3));
    Meta copied = Meta::Create();
    copied.CopyProperty(parse({{"x-default", "Der Titel"}, {"fr", "Le titre"}}), title);
    for (const Meta* const meta : {&defaulted, &cut, &copied})
    {
        ASSERT_EQ(meta->CountItems(title), 2);
        EXPECT_TRUE(french(*meta));
        EXPECT_TRUE(french(Meta::Parse(meta->Serialize())));
        EXPECT_TRUE(french(*meta)) << "serializing changes nothing";
    }
}

TEST(XMPDocument, APartsChangeIDIsThatOfTheLastEventWhichTouchesIt)
{
    // An empty value counts as a change of everything, and a list is separated by semicolons.
    // "/contents" begins like "/content" but names another part, so comparing beginnings alone
    // would be wrong.
    const struct
    {
        const char* mChanged;
        bool mTouchesContent;
    } cases[] = {{"/", true},          {"", true},          {"/metadata;/content", true}, {"/content/audio", true},
                 {"/metadata", false}, {"/contents", false}};

    for (const auto& [changed, touchesContent] : cases)
    {
        Meta meta = Meta::Create();
        // This event has no "changed" field and so touches every part. It gives the answer
        // whenever the later event doesn't touch the content.
        meta.SetText(meta.AppendStructure(kHistory).Field(Schema::kResourceEvent, "instanceID"), "first");
        const Path event = meta.AppendStructure(kHistory);
        meta.SetText(event.Field(Schema::kResourceEvent, "instanceID"), "second");
        meta.SetText(event.Field(Schema::kResourceEvent, "changed"), changed);

        // The history must come whole into the other tree for the answer to be right there.
        Document document(Meta::Create());
        document.TakeIdentityFrom(meta);
        EXPECT_EQ(document.GetPartChangeID(kPartContent), touchesContent ? "second" : "first") << changed;
    }
}

TEST(XMPDateTime, ATextIsReadInItsOwnZoneOrElseTheLocalOne)
{
    // Texts without a zone are read four hours behind UTC here, so 08:00 is noon UTC. "2009-07"
    // means the start of 1 July, which is 04:00 UTC and eight hours before noon.
    const Testing::ScopedTimeZone zone;
    constexpr std::time_t kNoonUTC = 1'246'449'600; // 1 July 2009
    const std::pair<const char*, std::time_t> cases[] = {
        {"2009-07-01T12:00:00Z", kNoonUTC},   {"2009-07-01T17:30:00.25+05:30", kNoonUTC},
        {"2009-07-01T09:00-03:00", kNoonUTC}, {"2009-07-01T08:00:00", kNoonUTC},
        {"2009-07", kNoonUTC - 8 * 60 * 60},
    };
    for (const auto& [text, time] : cases)
        EXPECT_EQ(DateTime::FromText(text).value_or(DateTime()).ToTime(), time) << text;

    for (const char* const text :
         {"", "today", "2009-02-30", "2009-07-01T25:00Z", "2009-07-01T12:00Zulu", "99999999999"})
        EXPECT_FALSE(DateTime::FromText(text)) << text;

    EXPECT_EQ(DateTime::InUTC(kNoonUTC).ToText(), "2009-07-01T12:00:00Z");
    EXPECT_EQ(DateTime::InLocalZone(kNoonUTC).ToText(), "2009-07-01T08:00:00-04:00");
}
} // namespace
} // namespace XMP
