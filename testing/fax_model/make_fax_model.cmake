# Writes the fax test model's source: the sample model as a fax-only device (device
# class byte 1), with the cover page's two device fonts (section 27: Kelv Sans, then
# Kelv Mincho for the second cover font) and its cover form file (section 28), and
# with the page-processing library double as user-interface strings 14 and 15, under
# file names of its own; the address-book library double as user-interface string 10;
# registry bases that end in '\' as a real model's do; and a recipient limit of 100
# (section 25); the cover font with a width for every character of the ANSI code page;
# and its about dialog names the fax model and its driver (sections 38 and 31).
# Run with -DSAMPLE=... -DOUT=...
file(READ ${SAMPLE} text)
foreach(pair "KVC5500L.DDD;KVFAXL.DDD" "KVC5500.DDD;KVFAX.DDD" "kvc5500m.xrs;kvfaxm.xrs"
             "kvc5500a.xrs;kvfaxa.xrs" "kvc5500l.xrs;kvfaxl.xrs"
             "title: \"KV-C5500 Colour MFP\";title: \"KV-F100 Fax\""
             "model_name: \"KV-C5500 Colour MFP\";model_name: \"KV-F100 Fax\""
             "\"UI 14\";\"libkelvhookdouble.so\"" "\"UI 15\";\"kelvhook.names\""
             "\"UI 10\";\"kelvfaxbookdouble\""
             "\\\\KV-C5500\\\\User\";\\\\KV-F100\\\\User\\\\\""
             "\\\\KV-C5500\";\\\\KV-F100\\\\\""
             "25: 0x0001;25: 100"
             "38: \"KV-C5500 Colour MFP\";38: \"KV-F100 Fax\""
             "31: \"Kelv Printer Driver\";31: \"Kelv Fax Driver\"")
  list(GET pair 0 from)
  list(GET pair 1 to)
  string(REPLACE "${from}" "${to}" text "${text}")
endforeach()
# The cover page prints its texts in the system's ANSI code page with Kelv Sans: the fax
# device's font holds every character of that page (codes 32-255).
string(REPLACE "last: 126\n      face: \"Kelv Sans\"" "last: 255\n      face: \"Kelv Sans\"" text "${text}")
string(REGEX REPLACE "\n  23: 3[^\n]*\n" "\n  23: 1                            # sends faxes only\n  27: [1, 2]                       # cover fonts\n  28: [\"KVCOVER.KCF\"]              # cover form file\n" text "${text}")
file(WRITE ${OUT} "# Generated from the sample model by make_fax_model.cmake: do not edit.\n${text}")
