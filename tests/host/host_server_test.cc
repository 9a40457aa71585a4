// Servers: requests that are challenged, that pass, and what belongs to them.
#include "server_support.h"

#include <cs/cs_object.h>

#include <malloc.h>

using namespace serving;

namespace
{

constexpr int64_t stateless = HOST_SEND_FINAL | HOST_SEND_STATELESS;

std::string identityOf( hostServerTransaction *transaction )
{
    return textOf( hostServerTransactionIdentity( transaction ) );
}

} // namespace

TEST_F( Serving, ChallengesARequestWithoutCredentials )
{
    serve();
    Transaction transaction = receive( requestOf( "REGISTER", 1 ), udpPeer() );
    ASSERT_EQ( outcome(), "401" );
    EXPECT_EQ( told[0].flags, stateless );
    EXPECT_EQ( told[0].transaction, transaction.get() );
    EXPECT_EQ( linesOf( told[0].wire, "WWW-Authenticate" ).size(), 1u );
    EXPECT_EQ( count( HOST_REASON_CHALLENGED ), 1 );
    EXPECT_EQ( hostServerNonces( server ), 1 );
    EXPECT_EQ( hostServerSessions( server ), 0 );
    EXPECT_EQ( hostServerTransactions( server ), 0 );
}

TEST_F( Serving, KnowsAtOnceThatAChallengeNeedsNoTransaction )
{
    serve();
    Transaction challenged = write( requestOf( "REGISTER", 1 ), udpPeer() );
    EXPECT_TRUE( hostServerTransactionStateless( challenged ) );
    EXPECT_TRUE( told.empty() ); // not from within the call
    run();
    EXPECT_EQ( outcome(), "401" );
    Phone alice = phone();
    alice.send( "REGISTER" ).clear();
    Transaction checked = alice.send( "REGISTER" );
    EXPECT_FALSE( hostServerTransactionStateless( checked ) );
}

TEST_F( Serving, AcceptsARequestThatAnswersAChallenge )
{
    serve();
    Phone alice = phone();
    Transaction transaction = alice.login();
    ASSERT_EQ( outcome(), "accepted" );
    EXPECT_EQ( identityOf( transaction ), "alice" );
    EXPECT_EQ( count( HOST_REASON_PASSED ), 1 );
    EXPECT_EQ( hostServerSessions( server ), 1 );
    EXPECT_EQ( hostServerTransactions( server ), 1 );
    EXPECT_TRUE( respond( transaction, 200 ) );
    ASSERT_EQ( outcome(), "200" );
    EXPECT_EQ( told[0].flags, HOST_SEND_FINAL );
    EXPECT_EQ( hostServerTransactions( server ), 0 );
}

TEST_F( Serving, TellsTheIdentityOnlyAfterTheRequestPassed )
{
    serve();
    Phone alice = phone();
    alice.send( "REGISTER" ).clear();
    Transaction transaction = write( alice.sign( "REGISTER" ), udpPeer() );
    EXPECT_EQ( identityOf( transaction ), "(null)" );
    run();
    EXPECT_EQ( identityOf( transaction ), "alice" );
}

TEST_F( Serving, GoesOnInAProvenSessionWithoutAChallenge )
{
    serve();
    Phone alice = phone();
    for( int64_t nth = 1; nth <= 4; nth++ )
    {
        Transaction transaction = nth == 1 ? alice.login() : alice.send( "REGISTER" );
        ASSERT_EQ( outcome(), "accepted" ) << nth;
        EXPECT_NE( alice.wire.find( "nc=0000000" + std::to_string( nth ) ), std::string::npos );
        EXPECT_EQ( identityOf( transaction ), "alice" );
        respond( transaction, 200 );
    }
    EXPECT_EQ( hostServerSessions( server ), 1 );
    EXPECT_EQ( hostServerNonces( server ), 1 );
    EXPECT_EQ( count( HOST_REASON_CHALLENGED ), 1 );
    EXPECT_EQ( count( HOST_REASON_PASSED ), 4 );
}

TEST_F( Serving, GoesOnWithAuthInt )
{
    useDigest( { SIPAUTH_DIGEST_ALGORITHM_MD5 }, SIPAUTH_DIGEST_QOP_AUTH_INT );
    profiles = own( hostProfilesCreate( HOST_PROFILE_STRICT ) );
    serve();
    Phone alice = phone();
    alice.login().clear();
    EXPECT_EQ( outcome(), "accepted" );
    alice.send( "REGISTER" ).clear();
    EXPECT_EQ( outcome(), "accepted" );
    EXPECT_EQ( hostServerSessions( server ), 1 );
}

TEST_F( Serving, KeepsNoSessionWithoutQualityOfProtection )
{
    useDigest( { SIPAUTH_DIGEST_ALGORITHM_MD5 }, SIPAUTH_DIGEST_QOP_NONE );
    profiles = own( hostProfilesCreate( HOST_PROFILE_STRICT ) );
    serve();
    Phone alice = phone();
    alice.login().clear();
    EXPECT_EQ( outcome(), "accepted" );
    EXPECT_EQ( hostServerSessions( server ), 0 );
    receive( alice.wire, udpPeer() ).clear(); // the same nonce
    EXPECT_EQ( outcome(), "401" );
    EXPECT_EQ( count( HOST_REASON_STALE ), 1 );
}

TEST_F( Serving, ReusesANonceWithoutQualityOfProtectionWhenTheOptionsSaySo )
{
    useDigest( { SIPAUTH_DIGEST_ALGORITHM_MD5 }, SIPAUTH_DIGEST_QOP_NONE );
    sipauthOptionsSetServerDigestAcceptNonceReuse( options.inout(), 1 );
    profiles = own( hostProfilesCreate( HOST_PROFILE_STRICT ) );
    serve();
    Phone alice = phone();
    alice.login().clear();
    EXPECT_EQ( hostServerSessions( server ), 1 );
    receive( alice.wire, udpPeer() ).clear();
    EXPECT_EQ( outcome(), "accepted" );
    EXPECT_EQ( count( HOST_REASON_PASSED ), 2 );
}

TEST_F( Serving, ReportsAnAuthorizationThatIsReused )
{
    sipauthOptionsSetServerAcceptAuthorizationReuse( options.inout(), 1 );
    serve();
    Phone alice = phone();
    respond( alice.login(), 200 );
    Transaction transaction = receive( alice.wire, udpPeer() );
    EXPECT_EQ( outcome(), "accepted" );
    EXPECT_EQ( identityOf( transaction ), "alice" );
    EXPECT_EQ( count( HOST_REASON_REUSED ), 1 );
}

TEST_F( Serving, AcceptsBasicWithoutKeepingASession )
{
    sipauthOptionsSetScheme( options.inout(), SIPAUTH_SCHEME_BASIC );
    serve();
    std::string wire = requestOf( "REGISTER", 1, "Authorization: Basic YWxpY2U6d29uZGVybGFuZA==\r\n" );
    for( int round = 0; round < 2; round++ )
    {
        Transaction transaction = receive( wire, tcpPeer() );
        ASSERT_EQ( outcome(), "accepted" );
        EXPECT_EQ( identityOf( transaction ), "alice" );
        respond( transaction, 200 );
    }
    EXPECT_EQ( hostServerSessions( server ), 0 );
}

TEST_F( Serving, AsksAsAProxyWith407 )
{
    serverFlags |= SIPAUTH_SESSION_FLAG_PROXY;
    serve( serverFlags );
    Phone alice = phone();
    alice.send( "INVITE" ).clear();
    ASSERT_EQ( outcome(), "407" );
    EXPECT_EQ( linesOf( told[0].wire, "Proxy-Authenticate" ).size(), 1u );
    Transaction transaction = alice.send( "INVITE" );
    EXPECT_EQ( outcome(), "accepted" );
    EXPECT_EQ( identityOf( transaction ), "alice" );
}

TEST_F( Serving, ServesTwoClientsAtTheSameTime )
{
    serve();
    Phone alice = phone();
    Phone bob( *this, "bob", "builder", udpPeer( 5070 ), "bob" );
    alice.login().clear();
    bob.login().clear();
    for( int round = 0; round < 3; round++ )
    {
        Transaction ofAlice = alice.send( "REGISTER" );
        EXPECT_EQ( outcome(), "accepted" );
        EXPECT_EQ( identityOf( ofAlice ), "alice" );
        Transaction ofBob = bob.send( "REGISTER" );
        EXPECT_EQ( outcome(), "accepted" );
        EXPECT_EQ( identityOf( ofBob ), "bob" );
    }
    EXPECT_EQ( hostServerSessions( server ), 2 );
}

TEST_F( Serving, DoesNotLetOneClientIntoTheSessionOfAnother )
{
    serve();
    Phone alice = phone();
    alice.login().clear();
    // The next count of alice's nonce, rightly signed, from another port.
    receive( alice.sign( "REGISTER" ), udpPeer( 6666 ) ).clear();
    EXPECT_EQ( outcome(), "401" );
    EXPECT_EQ( count( HOST_REASON_STALE ), 1 );
    EXPECT_EQ( hostServerSessions( server ), 1 );
}

TEST_F( Serving, KeepsSessionsOfOneFlowApartByTheirBinding )
{
    serve();
    Phone first = phone( "alice", "wonderland", 5060, "call 1" );
    Phone second = phone( "alice", "wonderland", 5060, "call 2" );
    first.login().clear();
    second.login().clear();
    first.send( "INFO" ).clear();
    EXPECT_EQ( outcome(), "accepted" );
    second.send( "INFO" ).clear();
    EXPECT_EQ( outcome(), "accepted" );
    EXPECT_EQ( hostServerSessions( server ), 2 );
}

TEST_F( Serving, ChallengesARequestWithoutCredentialsInAProvenSession )
{
    sipauthOptionsSetServerRechallenge( options.inout(), 0 );
    serve();
    Phone alice = phone();
    alice.login().clear();
    Transaction transaction = receive( requestOf( "REGISTER", 9 ), udpPeer() );
    EXPECT_EQ( outcome(), "401" );
    EXPECT_EQ( identityOf( transaction ), "(null)" );
    EXPECT_EQ( hostServerSessions( server ), 1 ); // whoever sent it has not spoiled it
}

TEST_F( Serving, LetsEverythingPassWithoutTheServerFlagAndKnowsNobody )
{
    serve( 0 );
    std::string wire = requestOf( "REGISTER", 1, "Authorization: Digest username=\"alice\", nonce=\"x\"\r\n" );
    Transaction transaction = receive( wire, udpPeer() );
    EXPECT_EQ( outcome(), "accepted" );
    EXPECT_EQ( identityOf( transaction ), "(null)" );
    EXPECT_EQ( count( HOST_REASON_UNCHECKED ), 1 );
    respond( transaction, 200 );
    EXPECT_EQ( outcome(), "200" );
    EXPECT_EQ( hostServerSessions( server ), 0 );
}

TEST_F( Serving, Understands8760InCredentials )
{
    useDigest( { SIPAUTH_DIGEST_ALGORITHM_SHA256 } );
    serve();
    Phone alice = phone();
    auto peer = udpPeer();
    receive( alice.sign( "REGISTER" ), peer ).clear();
    ASSERT_EQ( outcome(), "401" );
    EXPECT_NE( told[0].wire.find( "algorithm=SHA-256," ), std::string::npos ) << told[0].wire;
    alice.receive( replaced( told[0].wire, "SHA-256", "SHA256" ) );
    receive( replaced( alice.sign( "REGISTER" ), "SHA256", "SHA-256" ), peer ).clear();
    EXPECT_EQ( outcome(), "accepted" );
}

TEST_F( Serving, HandsTheRequestOutWithoutOurCredentials )
{
    serve();
    Phone alice = phone();
    alice.send( "MESSAGE" ).clear();
    std::string wire =
        replaced( alice.sign( "MESSAGE" ), "Content-Length",
                  "Authorization: Digest username=\"x\", realm=\"elsewhere\", nonce=\"y\", uri=\"sip:z\", "
                  "response=\"0123456789abcdef0123456789abcdef\"\r\nContent-Length" );
    Transaction transaction = receive( wire, udpPeer() );
    ASSERT_EQ( outcome(), "accepted" );
    std::string forwarded = encoded( own( hostServerTransactionRequest( transaction ) ) );
    ASSERT_EQ( linesOf( forwarded, "Authorization" ).size(), 1u );
    EXPECT_EQ( quoted( linesOf( forwarded, "Authorization" )[0], "realm" ), "elsewhere" );
}

TEST_F( Serving, KnowsTheHostsPointerAndThePeer )
{
    serve();
    auto peer = udpPeer();
    int mine = 0;
    Transaction transaction = receive( requestOf( "REGISTER", 1 ), peer );
    EXPECT_EQ( hostServerTransactionUser( transaction ), this );
    hostServerTransactionSetUser( transaction, &mine );
    EXPECT_EQ( hostServerTransactionUser( transaction ), &mine );
    EXPECT_EQ( own( hostServerTransactionPeer( transaction ) ).get(), peer.get() );
}

TEST_F( Serving, SendsProvisionalResponsesAndCancelsAnInvite )
{
    serve();
    Phone alice = phone();
    Transaction transaction = alice.login( "INVITE" );
    ASSERT_EQ( outcome(), "accepted" );
    EXPECT_TRUE( respond( transaction, 180 ) );
    ASSERT_EQ( outcome(), "180" );
    EXPECT_EQ( told[0].flags, 0 );
    told.clear();
    EXPECT_TRUE( hostServerTransactionCancel( transaction, decoded( requestOf( "CANCEL", alice.sequence ) ) ) );
    EXPECT_TRUE( told.empty() );
    run();
    EXPECT_EQ( outcome(), "cancel" );
    EXPECT_TRUE( respond( transaction, 487 ) );
    EXPECT_EQ( outcome(), "487" );
    EXPECT_EQ( hostServerTransactions( server ), 1 ); // waits for the ACK
    told.clear();
    EXPECT_TRUE( hostServerTransactionAck( transaction, decoded( requestOf( "ACK", alice.sequence ) ) ) );
    run();
    EXPECT_EQ( outcome(), "ack" );
    EXPECT_EQ( hostServerTransactions( server ), 0 );
}

TEST_F( Serving, KeepsAnEarlyCancelUntilTheRequestWasAnswered )
{
    serve();
    Phone alice = phone();
    alice.send( "INVITE" ).clear();
    Transaction transaction = write( alice.sign( "INVITE" ), udpPeer() );
    EXPECT_TRUE( hostServerTransactionCancel( transaction, decoded( requestOf( "CANCEL", alice.sequence ) ) ) );
    run();
    EXPECT_EQ( outcome(), "accepted" );
    respond( transaction, 180 );
    EXPECT_EQ( outcome(), "180 cancel" );
}

TEST_F( Serving, CountsTheAckAndTheByeOfACall )
{
    serve();
    Phone alice = phone();
    Transaction transaction = alice.login( "INVITE" );
    respond( transaction, 200 );
    std::string ack = alice.signAck();
    ASSERT_NE( ack.find( "nc=00000002" ), std::string::npos ) << ack;
    told.clear();
    EXPECT_TRUE( hostServerTransactionAck( transaction, decoded( ack ) ) );
    run();
    ASSERT_EQ( outcome(), "ack" );
    EXPECT_TRUE( linesOf( told[0].wire, "Authorization" ).empty() );
    Transaction bye = alice.send( "BYE" );
    EXPECT_NE( alice.wire.find( "nc=00000003" ), std::string::npos );
    EXPECT_EQ( outcome(), "accepted" );
}

TEST_F( Serving, AnAckWithForeignCredentialsChangesNothing )
{
    serve();
    Phone alice = phone();
    Transaction transaction = alice.login( "INVITE" );
    respond( transaction, 200 );
    Phone bob( *this, "bob", "builder", udpPeer( 5070 ), "bob" );
    bob.send( "INVITE" ).clear(); // an outstanding nonce of bob's
    std::string ofBob = linesOf( bob.sign( "INVITE" ), "Authorization" ).at( 0 );
    told.clear();
    std::string ack = requestOf( "ACK", alice.sequence, "Authorization: " + ofBob + "\r\n" );
    EXPECT_TRUE( hostServerTransactionAck( transaction, decoded( ack ) ) );
    run();
    EXPECT_EQ( outcome(), "ack" );
    alice.send( "BYE" ).clear();
    EXPECT_EQ( outcome(), "accepted" );
}

TEST_F( Serving, RefusesResponsesThatBreakTheOrder )
{
    serve();
    Phone alice = phone();
    alice.send( "REGISTER" ).clear();
    Transaction transaction = write( alice.sign( "REGISTER" ), udpPeer() );
    auto ok = own( sipbnConstructResponse( decoded( requestOf( "REGISTER", 1 ) ), 200 ) );
    EXPECT_FALSE( hostServerTransactionRespond( transaction, ok ) ); // before it was accepted
    EXPECT_EQ( count( HOST_REASON_REFUSED ), 1 );
    EXPECT_NE( lastEvent().find( "before-read" ), std::string::npos ) << lastEvent();
    run();
    EXPECT_TRUE( hostServerTransactionRespond( transaction, ok ) );
    EXPECT_FALSE( hostServerTransactionRespond( transaction, ok ) ); // a second one
    EXPECT_EQ( count( HOST_REASON_REFUSED ), 2 );
    run();
    EXPECT_FALSE( hostServerTransactionRespond( transaction, ok ) ); // and after everything was given back
    EXPECT_EQ( count( HOST_REASON_REFUSED ), 3 );
    EXPECT_NE( lastEvent().find( "second-final" ), std::string::npos ) << lastEvent();
}

TEST_F( Serving, RefusesWhatComesAfterItsOwnAnswer )
{
    serve();
    Transaction transaction = receive( requestOf( "INVITE", 1 ), udpPeer() );
    ASSERT_EQ( outcome(), "401" );
    EXPECT_FALSE( respond( transaction, 200 ) );
    EXPECT_FALSE( hostServerTransactionCancel( transaction, decoded( requestOf( "CANCEL", 1 ) ) ) );
    EXPECT_FALSE( hostServerTransactionAck( transaction, decoded( requestOf( "ACK", 1 ) ) ) );
    run();
    EXPECT_TRUE( told.empty() );
    EXPECT_EQ( count( HOST_REASON_REFUSED ), 3 );
}

TEST_F( Serving, RefusesASecondCancelAndASecondAck )
{
    serve();
    Phone alice = phone();
    Transaction transaction = alice.login( "INVITE" );
    respond( transaction, 180 );
    auto cancel = decoded( requestOf( "CANCEL", alice.sequence ) );
    auto ack = decoded( requestOf( "ACK", alice.sequence ) );
    EXPECT_TRUE( hostServerTransactionCancel( transaction, cancel ) );
    EXPECT_FALSE( hostServerTransactionCancel( transaction, cancel ) );
    EXPECT_FALSE( hostServerTransactionAck( transaction, ack ) ); // before the final response
    run();
    respond( transaction, 487 );
    EXPECT_FALSE( hostServerTransactionCancel( transaction, cancel ) );
    EXPECT_TRUE( hostServerTransactionAck( transaction, ack ) );
    EXPECT_FALSE( hostServerTransactionAck( transaction, ack ) );
    run();
    EXPECT_FALSE( hostServerTransactionAck( transaction, ack ) );
    EXPECT_FALSE( hostServerTransactionCancel( transaction, cancel ) );
    EXPECT_EQ( outcome(), "487 ack" );
}

TEST_F( Serving, SendsA401OfTheHostsOwnAsItIs )
{
    serve();
    Phone alice = phone();
    Transaction transaction = alice.login();
    for( const char *header : { "Proxy-Authenticate", "WWW-Authenticate" } )
        EXPECT_TRUE( linesOf( encoded( own( hostServerTransactionRequest( transaction ) ) ), header ).empty() );
    EXPECT_TRUE( respond( transaction, 407 ) ); // from downstream, for example
    ASSERT_EQ( outcome(), "407" );
    EXPECT_TRUE( linesOf( told[0].wire, "Proxy-Authenticate" ).empty() );
    EXPECT_EQ( hostServerSessions( server ), 1 );
}

TEST_F( Serving, AnswersARequestWhoseMethodsDifferWith400 )
{
    serve();
    receive( replaced( requestOf( "REGISTER", 1 ), "CSeq: 1 REGISTER", "CSeq: 1 INVITE" ), udpPeer() ).clear();
    EXPECT_EQ( outcome(), "400" );
    EXPECT_EQ( count( HOST_REASON_BAD_REQUEST ), 1 );
    EXPECT_EQ( hostServerTransactions( server ), 0 );
    Phone alice = phone();
    alice.send( "REGISTER" ).clear();
    std::string wire = alice.sign( "REGISTER" );
    receive( replaced( wire, " REGISTER\r\n", " INVITE\r\n" ), udpPeer() ).clear();
    EXPECT_EQ( outcome(), "400" );
    receive( wire, udpPeer() ).clear(); // its nonce was not used up
    EXPECT_EQ( outcome(), "accepted" );
    receive( replaced( alice.sign( "REGISTER" ), " REGISTER\r\n", " INVITE\r\n" ), udpPeer() ).clear();
    EXPECT_EQ( outcome(), "400" ); // in her session
    EXPECT_EQ( count( HOST_REASON_BAD_REQUEST ), 3 );
}

TEST_F( Serving, GivesEverythingBackWhenTheHostReleasesATransaction )
{
    serve();
    Phone alice = phone();
    Transaction transaction = alice.login();
    EXPECT_EQ( hostServerTransactions( server ), 1 );
    transaction.clear();
    EXPECT_EQ( hostServerTransactions( server ), 0 );
    run();
    alice.send( "REGISTER" ).clear();
    EXPECT_EQ( outcome(), "accepted" );
}

TEST_F( Serving, MayBeReleasedBeforeItIsDecided )
{
    serve();
    Phone alice = phone();
    write( requestOf( "REGISTER", 1 ), udpPeer() ).clear();
    run();
    EXPECT_EQ( outcome(), "" );
    alice.send( "REGISTER" ).clear();
    write( alice.sign( "REGISTER" ), udpPeer() ).clear();
    run();
    EXPECT_EQ( outcome(), "" );
    EXPECT_EQ( hostServerTransactions( server ), 0 );
}

TEST_F( Serving, MayBeReleasedFromWithinTheHandler )
{
    serve();
    Phone alice = phone();
    alice.send( "REGISTER" ).clear();
    std::string wire = alice.sign( "REGISTER" );
    Transaction transaction;
    onAccepted = [&]( hostServerTransaction * ) { transaction.clear(); };
    transaction = write( wire, udpPeer() );
    run();
    EXPECT_EQ( outcome(), "accepted" );
    EXPECT_EQ( hostServerTransactions( server ), 0 );
}

TEST_F( Serving, MayBeAnsweredFromWithinTheHandler )
{
    serve();
    Phone alice = phone();
    onAccepted = []( hostServerTransaction *transaction )
    {
        auto request = own( hostServerTransactionRequest( transaction ) );
        EXPECT_TRUE( hostServerTransactionRespond( transaction, own( sipbnConstructResponse( request, 200 ) ) ) );
    };
    Transaction transaction = alice.login();
    EXPECT_EQ( outcome(), "accepted 200" );
    EXPECT_EQ( hostServerTransactions( server ), 0 );
}

TEST_F( Serving, OutlivesItsServer )
{
    serve();
    Phone alice = phone();
    Transaction transaction = alice.login();
    server.clear();
    EXPECT_TRUE( respond( transaction, 200 ) );
    EXPECT_EQ( outcome(), "200" );
}

TEST_F( Serving, SaysNothingWithoutAHandler )
{
    serve();
    hostServerSetHandler( server, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr );
    Phone alice = phone();
    alice.send( "INVITE" ).clear();
    EXPECT_EQ( outcome(), "" );
    EXPECT_EQ( count( HOST_REASON_CHALLENGED ), 1 );
}

TEST_F( Serving, DropsTheSessionsOfABinding )
{
    serve();
    Phone alice = phone();
    Phone bob( *this, "bob", "builder", udpPeer( 5070 ), "bob" );
    alice.login().clear();
    bob.login().clear();
    hostServerDropSessions( server, string( "alice" ) );
    EXPECT_EQ( hostServerSessions( server ), 1 );
    alice.send( "REGISTER" ).clear();
    EXPECT_EQ( outcome(), "401" );
    bob.send( "REGISTER" ).clear();
    EXPECT_EQ( outcome(), "accepted" );
    hostServerDropAllSessions( server );
    EXPECT_EQ( hostServerSessions( server ), 0 );
    bob.send( "REGISTER" ).clear();
    EXPECT_EQ( outcome(), "401" );
    EXPECT_NE( told[0].wire.find( "stale=true" ), std::string::npos );
}

TEST_F( Serving, ChallengesEveryoneAnewWhenUsersChange )
{
    serve();
    Phone alice = phone();
    Phone bob( *this, "bob", "builder", udpPeer( 5070 ), "bob" );
    alice.login().clear();
    bob.login().clear();
    EXPECT_EQ( usrDirectorySetUserEnabled( directory, string( "alice" ), 0, nullptr ), USR_RESULT_OK );
    alice.send( "REGISTER" ).clear();
    EXPECT_EQ( outcome(), "401" );
    EXPECT_EQ( hostServerSessions( server ), 0 );
    alice.send( "REGISTER" ).clear(); // with the new nonce and the right password
    EXPECT_EQ( outcome(), "401" );
    EXPECT_EQ( count( HOST_REASON_UNKNOWN_USER ), 1 );
    bob.send( "REGISTER" ).clear();
    EXPECT_EQ( outcome(), "401" );
    bob.send( "REGISTER" ).clear();
    EXPECT_EQ( outcome(), "accepted" );
}

TEST_F( Serving, ARequestThatWasOnItsWayWhenSessionsWereDroppedProvesNone )
{
    serve();
    Phone alice = phone();
    alice.send( "REGISTER" ).clear();
    Transaction transaction = write( alice.sign( "REGISTER" ), udpPeer() );
    hostServerDropAllSessions( server );
    run();
    EXPECT_EQ( outcome(), "accepted" );
    EXPECT_EQ( hostServerSessions( server ), 0 );
}

TEST_F( Serving, FollowsTheOptionsOfItsStack )
{
    serve();
    Phone alice = phone();
    alice.login().clear();
    sipauthOptionsSetServerRealm( options.inout(), string( "example.net" ) );
    sipauthStackSetOptions( stack, options );
    receive( requestOf( "REGISTER", 9 ), udpPeer() ).clear();
    ASSERT_EQ( outcome(), "401" );
    EXPECT_EQ( quoted( linesOf( told[0].wire, "WWW-Authenticate" ).at( 0 ), "realm" ), "example.net" );
    EXPECT_EQ( hostServerSessions( server ), 0 );
}

TEST_F( Serving, FindsItsDirectoryByName )
{
    sipauthOptionsDelServerUsrDirectory( options.inout() );
    sipauthOptionsSetServerUsrDirectoryName( options.inout(), string( "users" ) );
    csSetObject( string( "users" ), usrDirectoryObj( directory ) );
    serve();
    Phone alice = phone();
    alice.login().clear();
    EXPECT_EQ( outcome(), "accepted" );
    EXPECT_EQ( usrDirectorySetPassword( directory, string( "alice" ), string( "other" ), nullptr ), USR_RESULT_OK );
    alice.send( "REGISTER" ).clear();
    EXPECT_EQ( outcome(), "401" );
    csSetObject( string( "users" ), nullptr );
}

TEST_F( Serving, ForgetsSessionsAfterTheirLifetime )
{
    setting( HOST_SETTING_SESSION_LIFETIME, 60000 );
    serve();
    Phone alice = phone();
    alice.login().clear();
    pass( 59999 );
    alice.send( "REGISTER" ).clear();
    EXPECT_EQ( outcome(), "accepted" );
    pass( 60000 );
    alice.send( "REGISTER" ).clear();
    EXPECT_EQ( outcome(), "401" );
}

TEST_F( Serving, ReportsOneEventForEachRequest )
{
    serve();
    Phone alice = phone();
    respond( alice.login(), 200 );
    ASSERT_EQ( eventLines.size(), 2u );
    EXPECT_NE( eventLines[0].find( "\"challenged\"" ), std::string::npos );
    EXPECT_NE( eventLines[0].find( "\"status\":401" ), std::string::npos ) << eventLines[0];
    EXPECT_NE( eventLines[1].find( "\"passed\"" ), std::string::npos );
    EXPECT_NE( eventLines[1].find( "\"identity\":\"alice\"" ), std::string::npos ) << eventLines[1];
    EXPECT_NE( eventLines[1].find( "\"user\":\"alice\"" ), std::string::npos );
    EXPECT_NE( eventLines[1].find( "\"method\":\"REGISTER\"" ), std::string::npos );
    EXPECT_NE( eventLines[1].find( "\"callId\":\"serving@192.0.2.1\"" ), std::string::npos );
}

// The credentials are always those for "sip:example.org" (RFC 7616 section 3.4.6).
TEST_F( Serving, ComparesTheUriOfCredentialsWithTheRequestAsConfigured )
{
    struct Case
    {
        const char *uri;
        const char *outcomes[3]; ///< for each value of the setting
    };
    const Case cases[] = {
        { "sip:example.org", { "accepted", "accepted", "accepted" } },
        { "sip:EXAMPLE.org", { "accepted", "accepted", "400" } },
        { "sip:alice@example.org", { "accepted", "accepted", "400" } },
        { "sip:a;x@y@example.org", { "accepted", "400", "400" } },
        { "sips:example.org:5080;transport=tls?a=b@c", { "accepted", "accepted", "400" } },
        { "sip:other.org", { "accepted", "400", "400" } },
        { "sip:example.org.other.org", { "accepted", "400", "400" } },
        { "sip:example.org@other.org", { "accepted", "400", "400" } },
        { "sip:[2001:db8::1]:5060", { "accepted", "400", "400" } },
        { "tel:example.org", { "accepted", "accepted", "400" } },
    };
    serve();
    for( const Case &each : cases )
    {
        for( int64_t policy : { 0, 1, 2 } )
        {
            SCOPED_TRACE( std::string( each.uri ) + ", " + std::to_string( policy ) );
            setting( HOST_SETTING_CHECK_URI, policy );
            Phone alice = phone();
            alice.send( "REGISTER" ).clear();
            std::string wire =
                replaced( alice.sign( "REGISTER" ), " sip:example.org SIP", std::string( " " ) + each.uri + " SIP" );
            receive( wire, udpPeer() ).clear();
            EXPECT_EQ( outcome(), each.outcomes[policy] );
            if( outcome() == "400" )
            {
                EXPECT_NE( lastEvent().find( "\"reason\":\"uri\"" ), std::string::npos ) << lastEvent();
            }
        }
    }
}

TEST_F( Serving, TakesOtherSettingsWhileItServes )
{
    serve();
    Phone alice = phone();
    alice.login().clear();
    setting( HOST_SETTING_RETRY_AFTER, 17 );
    alice.send( "REGISTER" ).clear();
    EXPECT_EQ( outcome(), "accepted" );
    EXPECT_EQ( hostServerSessions( server ), 1 );
}

TEST_F( Serving, PrintsTheMemoryOfAProvenSession )
{
    constexpr int64_t phones = 200;
    serve();
    auto before = mallinfo2().uordblks;
    {
        std::vector<std::string> bindings;
        for( int64_t index = 0; index < phones; index++ )
            bindings.push_back( "sip:alice@example.org sip:alice@192.0.2." + std::to_string( index ) );
        for( int64_t index = 0; index < phones; index++ )
            phone( "alice", "wonderland", 10000 + index, bindings[index].c_str() ).login().clear();
    }
    run();
    told = {};
    eventLines = {};
    ASSERT_EQ( hostServerSessions( server ), phones );
    auto after = mallinfo2().uordblks;
    std::printf( "%lld bytes for each proven session\n",
                 static_cast<long long>( static_cast<int64_t>( after - before ) / phones ) );
}

using ServingDeathTest = Serving;

TEST_F( ServingDeathTest, TakesNoCancelNoAckAndNoResponse )
{
    serve();
    auto take = [this]( sipsnMessage *message )
    { (void) hostServerReceive( server, udpPeer(), message, 0, string( "b" ), nullptr ); };
    constexpr char path[] = "source/host/host_server_receive";
    EXPECT_ABORT( take( decoded( requestOf( "CANCEL", 1 ) ) ), path, "method != SIPBN_METHOD_CANCEL" );
    EXPECT_ABORT( take( decoded( requestOf( "ACK", 1 ) ) ), path, "method != SIPBN_METHOD_ACK" );
    EXPECT_ABORT( take( own( sipsnMessageCreateResponse( 200, string( "OK" ) ) ) ), path,
                  "sipsnMessageIsRequest( request )" );
    EXPECT_ABORT( take( nullptr ), path, "request" );
}

TEST_F( ServingDeathTest, WantsAStackSettingsAndEvents )
{
    serve();
    constexpr char path[] = "source/host/host_server";
    EXPECT_ABORT( (void) hostServerCreate( nullptr, 0, settings, nullptr, events, nullptr ), path, "stack" );
    EXPECT_ABORT( (void) hostServerCreate( stack, 0, nullptr, nullptr, events, nullptr ), path, "settings" );
    EXPECT_ABORT( (void) hostServerCreate( stack, 0, settings, nullptr, nullptr, nullptr ), path, "events" );
}
