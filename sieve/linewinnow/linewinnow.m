%% placeholder
