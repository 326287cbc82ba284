# Card profile of the Vaultix CardOS card: where the card-init library puts new objects in the
# PKCS#15 application and which PIN opens the card for writing. Read from profile_dir of
# opensc.conf (app default), in opensc.conf syntax. The directory files themselves are those
# the card's ODF lists.

application pkcs15 {
	# The application DF.
	path = "3F005015";
	# Bytes left free at the end of a directory file that has to be made again, so that the
	# next few writes update it in place.
	directory-slack = 256;

	# New objects take the first identifier of their range that the DF does not hold yet.
	# Key files take the low 7 bits of their identifier as key reference.
	object private-key {
		first-file = "5101";
		last-file = "517F";
	}
	object public-key {
		first-file = "5201";
		last-file = "52FF";
	}
	object certificate {
		first-file = "5501";
		last-file = "55FF";
	}
	# A directory file (PrKDF, CDF ...) that outgrows its file is written anew here and the
	# ODF pointed at it before the old file goes.
	object directory {
		first-file = "4410";
		last-file = "44FF";
	}

	# The user PIN whose cached value (sc_keycache_put_pin, path 3F00) grants write access.
	pin user {
		reference = 1;
	}
}
