-- The default metadata, the access policy, the default sink (kept in the
-- private state folder) and the suspension of idle nodes; no device
-- monitors.
load_module("metadata")
default_access.enable()
device_defaults.enable()
load_script("suspend-node.lua")
