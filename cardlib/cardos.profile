# Card profile of the Vaultix CardOS card: where the card-init library puts new objects in the
# PKCS#15 application and which PIN opens the card for writing. Read from profile_dir of
# opensc.conf (app default), in opensc.conf syntax.

cardinfo {
	label = "Vaultix card";
	manufacturer = "Vaultix";
}

application pkcs15 {
	# The application DF and its directory files (identifiers inside the DF).
	path = "3F005015";
	odf = "5031";
	tokeninfo = "5032";
	aodf = "4401";
	prkdf = "4402";
	pukdf = "4403";
	cdf = "4404";
	# Room left at the end of a rewritten directory file, so most writes update it in place.
	directory-slack = 256;

	# New objects take the first free identifier in their range.
	object private-key {
		first-file = "5101";
		last-file = "51FF";
		usage-sign = "sign";
	}
	object public-key {
		first-file = "5201";
		last-file = "52FF";
	}
	object certificate {
		first-file = "5501";
		last-file = "55FF";
	}

	# The user PIN whose cached value (sc_keycache_put_pin, path 3F00) grants write access.
	pin user {
		reference = 1;
	}
}
