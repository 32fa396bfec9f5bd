-- Every client of the private instance is trusted; there is no portal.
default_access.enabled = true
default_access.properties = { ["enable-flatpak-portal"] = false }
default_access.rules = {}
