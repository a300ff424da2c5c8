/*
 * Recognises the meter by three fixed bytes in its reply to the identify command 'K', sent after
 * waking the link.
 */
#include "live/MeterIdentity.h"

#include "link/Exchange.h"
#include "link/Transport.h"

bool isMeterIdentified(std::span<const uint8_t> reply) {
    // The size check comes first, so a short or empty reply is false rather than read past its
    // end.
    return reply.size() >= 26 && reply[23] == '5' && reply[24] == '1' && reply[25] == '3';
}

bool identifyMeter(Exchange& exchange) {
    exchange.transport().open(MeterVendorId, MeterProductId); // only wakes the link
    return exchange.genericExchange('K') && isMeterIdentified(exchange.reply);
}
