# Platform packaging of the module; filled in with the registration record.
