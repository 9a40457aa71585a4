// The IRI scanner, against known texts and against the grammar.
#include "iri/iri_skip.h"

#include "iri_grammar.h"
#include "support/abort.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{

int64_t skip( const std::string &text )
{
    return iri___SkipIriAscii( text.data(), static_cast<int64_t>( text.size() ) );
}

int64_t skipWide( std::u32string_view text )
{
    std::vector<pbChar> chs( text.begin(), text.end() );
    return iri___SkipIri( chs.data(), static_cast<int64_t>( chs.size() ) );
}

void expectWhole( const std::vector<std::string> &texts )
{
    for( const std::string &text : texts )
        EXPECT_EQ( skip( text ), static_cast<int64_t>( text.size() ) ) << text;
}

// Each text is scanned up to its '|', which is taken out first.
void expectUpToBar( const std::vector<std::string> &texts )
{
    for( std::string text : texts )
    {
        auto bar = text.find( '|' );
        text.erase( bar, 1 );
        EXPECT_EQ( skip( text ), static_cast<int64_t>( bar ) ) << text;
    }
}

// Calls CHECK with PREFIX and all texts of up to LENGTH characters of an alphabet behind it.
void forAllTexts( const std::string &prefix, const std::string &alphabet, int length,
                  const std::function<void( const std::string & )> &check )
{
    check( prefix );
    for( size_t index = 0; length > 0 && index < alphabet.size(); index++ )
        forAllTexts( prefix + alphabet[index], alphabet, length - 1, check );
}

// Scans TEXT in both widths; what is accepted must be accepted as a whole.
void expectPrefixAcceptedAlone( const std::string &text )
{
    int64_t accepted = skip( text );
    ASSERT_LE( accepted, static_cast<int64_t>( text.size() ) ) << text;
    ASSERT_EQ( skip( text.substr( 0, static_cast<size_t>( accepted ) ) ), accepted ) << text;
    ASSERT_EQ( skipWide( std::u32string( text.begin(), text.end() ) ), accepted ) << text;
}

// A text made of pieces that matter to the grammar.
std::u32string randomText( std::mt19937 &random )
{
    static const std::vector<std::u32string> pieces = {
        U"sip:", U"SIPS:", U"tel:",   U"http:",  U"a",          U"7",      U"f",     U":",        U"::",      U"/",
        U"//",   U"?",     U"#",      U"@",      U"[",          U"]",      U"[::1]", U"[v1.a:b]", U"1.2.3.4", U"255",
        U"%41",  U"%",     U"%4",     U";",      U"=",          U"&",      U"+",     U"-",        U".",       U" ",
        U"\"",   U"<",     U"\u00e4", U"\ue000", U"\U0001F600", U"\ufffe", U"10:20", U";x=y",     U"\t",      U"\x7f",
    };
    std::u32string text;
    for( auto count = random() % 9; count > 0; count-- )
        text += pieces[random() % pieces.size()];
    return text;
}

TEST( Skip, AcceptsAbsoluteReferences )
{
    expectWhole( { "ftp://ftp.is.co.za/rfc/rfc1808.txt", "http://www.ietf.org/rfc/rfc2396.txt",
                   "ldap://[2001:db8::7]/c=GB?objectClass?one", "mailto:John.Doe@example.com",
                   "news:comp.infosystems.www.servers.unix", "telnet://192.0.2.16:80/",
                   "urn:oasis:names:specification:docbook:dtd:xml:4.1.2", "http://a/b/c/d;p?q", "file:///etc/hosts",
                   "http://user:secret@host:8080/%7Ea?b=c/d?e#f/g?h", "a:", "x+y-z.1:/", "http://", "http://host:" } );
}

TEST( Skip, AcceptsRelativeReferences )
{
    expectWhole( { "/", "/a//b", "//host/path", "//", "//@", "a", "a/b:c", "./a:b", "../../g", "?query", "#fragment",
                   "#", "?", "g;x=1/../y", "@", "1.2.3.4/x", "*" } );
}

TEST( Skip, AcceptsSipForms )
{
    expectWhole( {
        "sip:example.com",
        "sip:alice@example.com",
        "SIP:Alice@EXAMPLE.com",
        "sips:alice:secret@example.com:5061;transport=tls",
        "sip:alice@example.com;user=phone?Subject=x",
        "sip:[2001:db8::1]",
        "sip:[2001:db8::1]:5060;transport=tcp",
        "sip:alice@[2001:db8::1]:5060;transport=tcp;lr?Subject=a%20b&Priority=urgent",
        "SIPS:alice@[::ffff:192.0.2.1];maddr=[::1]",
        "sip:+1-201-555-0123;phone-context=example.com@10.0.0.1;user=phone",
        "sip:%2321@example.com",
        "sip:*21#@example.com;user=phone",
        "sip:#21#@example.com",
        "sip:*21*5550123#@[2001:db8::1]:5060",
        "sip:atlanta.com;method=REGISTER?to=alice%40atlanta.com",
        "sip:alice;day=tuesday@atlanta.com",
        "sip:a&b=c+d$e,f;g?h/i!j~k*l'm(n)@host",
        "sip:alice@host;x=[y]?Route=[z]",
        "sip:alice@host:",
        "sip:",
    } );
}

TEST( Skip, AcceptsTelForms )
{
    expectWhole( { "tel:+1-201-555-0123", "tel:+1-201-555-0123;phone-context=example.com",
                   "tel:+358-555-1234567;isub=1234", "tel:7042;phone-context=+1914555", "tel:*21#", "tel:#21#",
                   "TEL:*#06#;phone-context=+49", "tel:(0)89.123-4;x=[::1]", "tel:0800-FLOWERS", "tel:" } );
}

TEST( Skip, StopsWhereNoReferenceCanGoOn )
{
    expectUpToBar( { "sip:a| sip:b", "sip:a|\tb", "a|\r\n", "http://x/|\"", "sip:a@b|>", "a|<", "a|\x7f", "http:x|\\y",
                     "a|{b}", "a|^", "a|`", "a||b" } );
}

TEST( Skip, StopsBeforeAPercentSignThatEncodesNothing )
{
    expectUpToBar( { "a%41|%", "a|%4", "a|%4g", "a|%g4", "sip:|%4x@host", "http://a|%", "a?|%1", "a#|%1", "|%" } );
}

TEST( Skip, StopsInsideMalformedAuthorities )
{
    expectUpToBar( { "http://|[::1", "http://|[zz]", "http://[::1]|x", "http://a:80|x", "http://a:80|:81", "http://|[]",
                     "//a:1|b", "//u:p@a:1|@b", "http://u@|[1.2.3.4]" } );
}

TEST( Skip, StopsInsideMalformedSipAndTelForms )
{
    expectUpToBar( { "sip:|[::1", "sip:alice@|[::g]", "sip:[::1]:5060|x", "sip:[::1]|#f", "sip:#|#21@", "tel:#21#|x",
                     "sip:[::1]|@host", "sip:a#b|#c", "sipx:|[::1]", "tel:|[::1]" } );
}

TEST( Skip, TakesAColonInTheFirstSegmentForTheEndOfAScheme )
{
    expectUpToBar( { "1a|:b", "a%41|:b", "a@|:b", "|:b", "-a|:b", "a:b:c|" } );
}

TEST( Skip, AcceptsNothingOfATextThatBeginsOutsideTheGrammar )
{
    for( const char *text : { "", " ", " a", "\"a\"", "<a>", "[", "]", "[::1]", "%", "\\", "\n", "|", ":" } )
        EXPECT_EQ( skip( text ), 0 ) << text;
    EXPECT_EQ( iri___SkipIri( nullptr, 0 ), 0 );
    EXPECT_EQ( iri___SkipIriAscii( nullptr, 0 ), 0 );
}

TEST( Skip, StopsAtANulAndGoesNoFurtherThanTheLength )
{
    EXPECT_EQ( skip( std::string( "ab\0cd", 5 ) ), 2 );
    EXPECT_EQ( iri___SkipIriAscii( "a%41", 3 ), 1 );
    EXPECT_EQ( iri___SkipIriAscii( "sip:a@b", 6 ), 6 );
}

TEST( Skip, ReadsEveryFormOfAnIpv6Address )
{
    for( const char *address : { "1:2:3:4:5:6:7:8", "::2:3:4:5:6:7:8", "1:2:3:4:5:6:7::", "1::3:4:5:6:7:8", "1:2::8",
                                 "::", "::8", "1::", "abcd:ef01:2345:6789:ABCD:EF01:2345:6789", "1:2:3:4:5:6:1.2.3.4",
                                 "::ffff:255.249.199.0", "1:2:3:4:5::1.2.3.4", "::0.0.0.0", "v1.x", "VfF.a:b!c" } )
    {
        std::string text = std::string( "sip:[" ) + address + "]";
        EXPECT_EQ( skip( text ), static_cast<int64_t>( text.size() ) ) << text;
    }
}

TEST( Skip, RefusesWhatIsNoIpv6Address )
{
    for( const char *address : { "",
                                 ":",
                                 ":::",
                                 "1",
                                 "1:",
                                 ":1",
                                 "1:2:3:4:5:6:7",
                                 "1:2:3:4:5:6:7:8:9",
                                 "1:2:3:4:5:6:7:8::",
                                 "::1:2:3:4:5:6:7:8",
                                 "1::2::3",
                                 "12345::",
                                 "g::",
                                 "1:2:3:4:5:6:7:1.2.3.4",
                                 "1:2:3:4:5:6::1.2.3.4",
                                 "::1.2.3",
                                 "::1.2.3.4.5",
                                 "::1.2.3.256",
                                 "::01.2.3.4",
                                 "::1.2.3.4:5",
                                 "1.2.3.4",
                                 "1.2.3.4::",
                                 "::1..2.3",
                                 "::1%eth0",
                                 " ::1",
                                 "v.x",
                                 "v1",
                                 "v1.",
                                 "vg.x",
                                 "v1.[",
                                 "v1.x/" } )
    {
        std::string text = std::string( "sip:[" ) + address + "]";
        EXPECT_EQ( skip( text ), 4 ) << text;
    }
}

TEST( Skip, AcceptsJustTheCodePointsOfTheGrammar )
{
    for( char32_t ch = 0x80; ch <= 0x10FFFF; ch++ )
    {
        ASSERT_EQ( skipWide( std::u32string{ U'a', ch } ), grammar::isUcsChar( ch ) ? 2 : 1 )
            << static_cast<uint32_t>( ch );
        bool inQuery = grammar::isUcsChar( ch ) || grammar::isPrivateChar( ch );
        ASSERT_EQ( skipWide( std::u32string{ U'?', ch } ), inQuery ? 2 : 1 ) << static_cast<uint32_t>( ch );
    }
}

TEST( Skip, AcceptsPrivateCodePointsInAQueryOnly )
{
    EXPECT_EQ( skipWide( U"http://a/b?\ue000#\ue000" ), 13 );
    EXPECT_EQ( skipWide( U"http://a/\ue000" ), 9 );
    EXPECT_EQ( skipWide( U"sip:[::1]?\ue000" ), 10 );
}

TEST( Skip, TakesNoByteAbove127ForText )
{
    for( int byte = 0x80; byte <= 0xFF; byte++ )
        EXPECT_EQ( skip( std::string{ 'a', static_cast<char>( byte ) } ), 1 ) << byte;
}

TEST( Skip, AcceptsTheLongestTextOfTheGrammarForAllShortTexts )
{
    for( const char *prefix : { "", "//", "a:", "a://", "sip:", "sip:a@", "tel:", "sip:[::1]" } )
    {
        forAllTexts( prefix, "a1:/?#[]@%;", 3,
                     []( const std::string &text ) {
                         ASSERT_EQ( skip( text ), grammar::longest( std::u32string( text.begin(), text.end() ) ) )
                             << text;
                     } );
    }
}

TEST( Skip, ReadsAllShortBracketedTextsAsTheGrammarDoes )
{
    for( const char *prefix : { "sip:[", "sip:[1:2:3:4:5:", "sip:[1:2:3:", "sip:[::1.2." } )
    {
        forAllTexts( prefix, "1:.", 6,
                     []( const std::string &start )
                     {
                         std::string text = start + "]";
                         ASSERT_EQ( skip( text ), grammar::longest( std::u32string( text.begin(), text.end() ) ) )
                             << text;
                     } );
    }
}

TEST( Skip, AcceptsTheLongestTextOfTheGrammarForRandomTexts )
{
    std::mt19937 random( 1 );
    for( int round = 0; round < 30000; round++ )
    {
        std::u32string text = randomText( random ).substr( 0, 63 );
        ASSERT_EQ( skipWide( text ), grammar::longest( text ) )
            << std::string( text.begin(), text.end() ) << " in round " << round;
    }
}

TEST( Skip, AcceptsAloneWhatItAcceptsAtTheStartOfAllShortTexts )
{
    for( const char *prefix : { "", "sip:", "sip:a@", "tel:", "a:" } )
        forAllTexts( prefix, "a1:/?#[]@%; ", 4, expectPrefixAcceptedAlone );
}

TEST( Skip, AcceptsAloneWhatItAcceptsAtTheStartOfRandomTexts )
{
    std::mt19937 random( 2 );
    for( int round = 0; round < 100000; round++ )
    {
        std::u32string text = randomText( random );
        int64_t accepted = skipWide( text );
        ASSERT_EQ( skipWide( std::u32string_view( text ).substr( 0, static_cast<size_t>( accepted ) ) ), accepted )
            << round;
    }
}

TEST( SkipDeathTest, RefusesALengthThatIsNone )
{
    pbChar ch = 'a';
    EXPECT_ABORT( iri___SkipIri( &ch, -1 ), "source/iri/iri_skip", "length >= 0" );
    EXPECT_ABORT( iri___SkipIriAscii( "a", -1 ), "source/iri/iri_skip", "length >= 0" );
}

TEST( SkipDeathTest, RefusesAMissingText )
{
    EXPECT_ABORT( iri___SkipIri( nullptr, 1 ), "source/iri/iri_skip", "length == 0 || chs" );
    EXPECT_ABORT( iri___SkipIriAscii( nullptr, 1 ), "source/iri/iri_skip", "length == 0 || chs" );
}

} // namespace
